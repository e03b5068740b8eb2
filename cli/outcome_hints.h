// What the command line adds to a write's outcome: a line that says what to
// check, and the table of exit statuses its help and the README carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

// One English line of what to check after the outcome r, by its meaning and
// the step it ended at; empty when there is nothing to add (success).
// first_reply is the first byte of the board's last reply, when one came: a
// wrong answer to 0x55 that another chip gives says the CPU menu names the
// wrong chip.
std::string OutcomeHint(const WriteResult& r, std::optional<uint8_t> first_reply);

// The exit statuses of write: the fixed ones, then every chip's outcome
// codes side by side, for the help (plain text within 80 columns) or the
// README (a Markdown table).
std::string ExitStatusText();
std::string ExitStatusMarkdown();

}  // namespace kakikomi::cli
