// What the command line adds to a write's outcome: a line that says what to
// check, and the table of exit statuses its help and the README carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chips/chips.h"
#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

// Where the 3069F's clock of a write came from: --clock, Clk69 in
// Mon0.ini, or neither (the first start's 25 MHz).
enum class ClockSource : uint8_t { Given, Stored, Assumed };

// One English line of what to check after the outcome r, the words of
// HintOf's hint; empty when there is nothing to add (success).
// first_reply is the first byte of the board's last reply, when one came: a
// wrong answer to 0x55 that another chip gives says the CPU menu names the
// wrong chip. clock: where the clock the 3069F was told came from, which a
// hint about the clock names.
std::string OutcomeHint(const WriteResult& r, std::optional<uint8_t> first_reply,
                        ClockSource clock = ClockSource::Given);

// How the check after a 3069F write ended: none was to run, it found the
// flash as written, it found a difference, or it did not run (the boot
// program did not take it, the line went, the write ended before it).
enum class CheckEnd : uint8_t { None, Verified, Differs, NotRun };
std::string_view CheckName(CheckEnd check);

// The exit status of one write that came to an outcome: 0 for success, or
// the outcome code; a success whose check did not run when the command line
// asked for one (asked) is kExitNotVerified, the check left to its default
// stays a success.
int ExitStatusOf(const WriteResult& r, CheckEnd check, bool asked);

// Why --rate cannot be raised to at the clock (hundredths of a MHz, from
// where clock_from says), with what to change; empty when it can.
std::string NamedRateRefusal(const ChipRow& chip, int32_t clock, uint32_t rate,
                             ClockSource clock_from);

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
