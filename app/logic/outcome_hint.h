// What the window adds under a failed write's message: what to check, the
// words of HintOf's hint in the window's language.
#pragma once

#include <string>
#include <string_view>

#include "flashwrite/write_operator.h"
#include "serial/line_watch.h"

namespace kakikomi::window {

// Empty after a write that worked. watch, when given, tells the byte a
// wrong answer began with.
// writer_folder, when given, is where the writer program was looked for.
std::string OutcomeHintText(const WriteResult& r, const LineWatch* watch = nullptr,
                            const std::string& writer_folder = {});

// The two boxes of a port that would not open: the question whether to
// take it over, whose No opens RS232の設定, and the notice after a Yes that
// could not, which ends the program.
enum class PortBox { ForceQuestion, OpenFailed };

// The second text of a box about a port that would not open: the device
// (empty when the port index names none), the system's reason, and what to
// do about the reasons a user can act on, by the way the box leaves open.
std::string PortOpenDetail(std::string_view device, std::string_view reason, PortBox box);

}  // namespace kakikomi::window
