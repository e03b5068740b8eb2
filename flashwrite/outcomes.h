// The outcome codes by the step that ends with them, as the dialogues use
// them; their words are in the chip table's outcome rows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "chips/chips.h"

namespace kakikomi {

namespace outcome {

// The boot-mode entry of the chips that take a writer program.
namespace boot {
inline constexpr uint8_t kRateRefused = 1;       // the port refused a bit rate of the matching
inline constexpr uint8_t kMatchSilent = 2;       // no rate brought an answer
inline constexpr uint8_t kMatchNotZero = 3;      // the matching's answer was not 0x00
inline constexpr uint8_t kWrong55Answer = 4;     // 0x55 was not answered by 0xAA
inline constexpr uint8_t kDownloadUnechoed = 5;  // the writer's bytes did not all come back
inline constexpr uint8_t kReadySilent = 6;   // nothing more came while the ready byte was awaited
inline constexpr uint8_t kReadyNotSeen = 7;  // two further reads without the ready byte
}  // namespace boot

// The boot-mode entry of the 3069F, whose boot program takes no writer.
namespace boot69 {
inline constexpr uint8_t kMatchSilent = 1;
inline constexpr uint8_t kMatchNotZero = 2;
inline constexpr uint8_t kWrong55Answer = 3;  // 0x55 was not answered by 0xE6
}  // namespace boot69

namespace h3048 {
inline constexpr uint8_t kClockSilent = 8;
inline constexpr uint8_t kWriteStartSilent = 9;
inline constexpr uint8_t kWriteStartWrong = 10;
inline constexpr uint8_t kBlockRequestSilent = 11;
inline constexpr uint8_t kEndRequestSilent = 12;
inline constexpr uint8_t kFinalReplySilent = 13;
inline constexpr uint8_t kSuccess = 14;
inline constexpr uint8_t kWriterUnreadable = 15;
inline constexpr uint8_t kWriterMalformed = 16;
inline constexpr uint8_t kBadBlockRequest = 17;
inline constexpr uint8_t kBadEndRequest = 18;
inline constexpr uint8_t kBadFinalReply = 19;
inline constexpr uint8_t kNoData = 20;
}  // namespace h3048

namespace h3052 {
inline constexpr uint8_t kClockSilent = 8;
inline constexpr uint8_t kBlockQuerySilent = 9;
inline constexpr uint8_t kBlockQueryWrong = 10;
inline constexpr uint8_t kReadySilent = 11;
inline constexpr uint8_t kReadyWrong = 12;
inline constexpr uint8_t kBlockNumberSilent = 13;
inline constexpr uint8_t kBlockNumberWrong = 14;
inline constexpr uint8_t kDataEchoSilent = 15;
inline constexpr uint8_t kDataEchoWrong = 16;
inline constexpr uint8_t kEndQuerySilent = 17;
inline constexpr uint8_t kEndQueryWrong = 18;
inline constexpr uint8_t kSuccess = 19;
inline constexpr uint8_t kWriterUnreadable = 20;
inline constexpr uint8_t kWriterMalformed = 21;
inline constexpr uint8_t kClockOutOfRange = 22;
}  // namespace h3052

namespace h3067 {
inline constexpr uint8_t kClockSilent = 7;
inline constexpr uint8_t kBlockQuerySilent = 8;
inline constexpr uint8_t kBlockQueryWrong = 9;
inline constexpr uint8_t kReadySilent = 10;
inline constexpr uint8_t kReadyWrong = 11;
inline constexpr uint8_t kBlockHighSilent = 12;
inline constexpr uint8_t kBlockHighWrong = 13;
inline constexpr uint8_t kBlockLowSilent = 14;
inline constexpr uint8_t kBlockLowWrong = 15;
inline constexpr uint8_t kDataEchoSilent = 16;
inline constexpr uint8_t kDataEchoWrong = 17;
inline constexpr uint8_t kEndQuerySilent = 18;
inline constexpr uint8_t kEndQueryWrong = 19;
inline constexpr uint8_t kSuccess = 20;
inline constexpr uint8_t kWriterUnreadable = 21;
inline constexpr uint8_t kWriterMalformed = 22;
inline constexpr uint8_t kClockOutOfRange = 23;
}  // namespace h3067

namespace h3069 {
inline constexpr uint8_t kDeviceSilent = 4;
inline constexpr uint8_t kDeviceRefused = 5;
inline constexpr uint8_t kClockModeSilent = 6;
inline constexpr uint8_t kClockModeRefused = 7;
inline constexpr uint8_t kBitRateSilent = 8;
inline constexpr uint8_t kBitRateRefused = 9;
inline constexpr uint8_t kConfirmSilent = 10;
inline constexpr uint8_t kConfirmRefused = 11;
inline constexpr uint8_t kEraseSilent = 12;
inline constexpr uint8_t kEraseRefused = 13;
inline constexpr uint8_t kProgramSelectSilent = 14;
inline constexpr uint8_t kProgramSelectRefused = 15;
inline constexpr uint8_t kBlockSilent = 16;
inline constexpr uint8_t kBlockRefused = 17;
inline constexpr uint8_t kEndSilent = 18;
inline constexpr uint8_t kEndRefused = 19;
inline constexpr uint8_t kSuccess = 20;
inline constexpr uint8_t kVerifyMismatch = 21;  // the check after the write found a difference
}  // namespace h3069

}  // namespace outcome

// The message ReportOutcome shows for a chip's outcome code; empty for a
// code the chip has not.
std::string_view OutcomeMessage(Chip chip, uint8_t code);
// The chip's success code: 14 (3048F), 19 (3052F), 20 (3067F, 3069F).
inline uint8_t SuccessCode(Chip chip) { return RowOf(chip).success; }
// Every outcome code a chip's write can end with, in ascending order.
std::vector<uint8_t> OutcomeCodes(Chip chip);

// Where in a write a code ends it, for the front ends' hints of what to
// check. The boot-mode entry's steps have the same causes on every chip.
enum class OutcomePhase {
  Match,        // the bit-rate matching: the boot mode stayed silent or answered wrong
  Answer55,     // the answer to 0x55 named no chip of the CPU menu's kind
  Download,     // the writer program did not come back whole
  WriterStart,  // the writer program did not answer once downloaded
  Dialogue,     // the chip's own dialogue, after it started
};
OutcomePhase PhaseOf(Chip chip, uint8_t code);

}  // namespace kakikomi
