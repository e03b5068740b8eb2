// How a write's end becomes what the front ends show: the result built from
// the step it ended at, and the hint of what the user should check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chips/chips.h"
#include "flashwrite/write_operator.h"

namespace kakikomi {

// The result of a chip's write that ended at step, its words from the
// chip's outcome table; line_lost: the system's reason when the serial
// device went away during the write.
WriteResult ResultOf(Chip chip, Step step, std::string line_lost = {});

// The message ReportOutcome shows for a chip's outcome code; empty for a
// code the chip has not.
std::string_view OutcomeMessage(Chip chip, uint8_t code);
// The chip's success code: 14 (3048F), 19 (3052F), 20 (3067F, 3069F).
inline uint8_t SuccessCode(Chip chip) { return CodeAt(chip, Step::Success); }
// Every outcome code a chip's write can end with, in ascending order.
std::vector<uint8_t> OutcomeCodes(Chip chip);

// What the user should check after a write, whatever the words a front end
// gives it.
enum class HintId : uint8_t {
  None,              // the write worked
  LineLost,          // the serial device went away mid-write
  PortRefused,       // the port refused the line settings
  NoData,            // nothing of the file lies in the chip's flash but 0xFF
  ClockOutOfRange,   // the board's clock is outside what the writer is set for
  WriterMissing,     // the writer program file cannot be read or placed
  FlashDiffers,      // the check after the write found another content
  BoardSilent,       // the boot mode does not answer the matching
  BoardGarbled,      // the matching's answer is not 0x00
  OtherChipAnswers,  // the answer to 0x55 is another chip's (in fits)
  AnswerFitsNoChip,  // the answer to 0x55 is no chip's
  WriterNotEchoed,   // the writer program did not come back whole
  WriterGarbled,     // the writer program came back altered
  WriterNotStarted,  // the writer program gave no ready byte
  StoppedMidWrite,   // the chip's dialogue stopped after it started
  // The writer ran and answered its clock query, but failed where the
  // writer chips' dialogues part (the 3048F's write start, the first block's
  // '?' and number): the board is another of them (in fits).
  NotTheChosenChip,
  EchoGarbled,       // an echo came back other than the byte sent: noise on the line
  RateNotConfirmed,  // the 3069F took the bit rate but did not confirm it: its clock
  CheckLineLost,     // every block was taken, then the line went away during the check
  NotBlank,          // the flash holds written cells after an erase
  WriterIsStandIn,   // the writer file is the simulator's stand-in: the board's own goes there
};

struct Hint {
  HintId id = HintId::None;
  Chip chip = Chip::H8_3048F;  // the chip written: its name, flash and writer file
  // OtherChipAnswers: the chips that answer so; NotTheChosenChip: the other
  // writer chips; in table order.
  std::vector<Chip> fits;
};

// The hint after the result r. first_reply_byte is the first byte of the
// board's last reply, when one came: a wrong answer to 0x55 that another
// chip gives says the CPU menu names the wrong chip.
Hint HintOf(const WriteResult& r, std::optional<uint8_t> first_reply_byte);

}  // namespace kakikomi
