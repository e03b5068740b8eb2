// What the command line adds to a write's outcome: a line that says what to
// check, and the table of exit statuses its help and the README carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

// One English line of what to check after the outcome r, the words of
// HintOf's hint; empty when there is nothing to add (success).
// first_reply is the first byte of the board's last reply, when one came: a
// wrong answer to 0x55 that another chip gives says the CPU menu names the
// wrong chip.
std::string OutcomeHint(const WriteResult& r, std::optional<uint8_t> first_reply);

// An English line after the message, for readers of logs who do not read
// Japanese: what the outcome means, then the step number behind it.
std::string Gloss(const WriteResult& r);

// The name the JSON events give the meaning.
std::string_view MeaningName(OutcomeId id);

// The exit statuses of write and erase: the fixed ones, then every chip's
// outcome codes side by side, for the help (plain text within 80 columns)
// or the README (two Markdown tables).
std::string ExitStatusText();
std::string ExitStatusMarkdown();

}  // namespace kakikomi::cli
