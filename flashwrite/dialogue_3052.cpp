// The dialogue with the H8/3052F's writer program: 128-byte blocks whose
// number goes in one send and comes back in one echo.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

uint8_t FlashWriter::Dialogue3052() {
  namespace out = outcome::h3052;
  // clang-format off
  return EchoedBlocks(RowOf(Chip::H8_3052F), {
      .pause_before_clock_ms = 0,
      .clock_silent = out::kClockSilent,             .clock_out_of_range = out::kClockOutOfRange,
      .query_silent = out::kBlockQuerySilent,        .query_wrong = out::kBlockQueryWrong,
      .ready_silent = out::kReadySilent,             .ready_wrong = out::kReadyWrong,
      .number_in_one_send = true,
      .number_silent = out::kBlockNumberSilent,      .number_wrong = out::kBlockNumberWrong,
      .number_low_silent = 0,                        .number_low_wrong = 0,
      .data_silent = out::kDataEchoSilent,           .data_wrong = out::kDataEchoWrong,
      .end_silent = out::kEndQuerySilent,            .end_wrong = out::kEndQueryWrong,
  });
  // clang-format on
}

}  // namespace kakikomi
