// The dialogue with the H8/3067F's writer program: 32-byte blocks, every
// byte of their number and data echoed on its own, after a pause before the
// clock query.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

uint8_t FlashWriter::Dialogue3067() {
  namespace out = outcome::h3067;
  // clang-format off
  return EchoedBlocks(RowOf(Chip::H8_3067F), {
      .pause_before_clock_ms = 100,
      .clock_silent = out::kClockSilent,             .clock_out_of_range = out::kClockOutOfRange,
      .query_silent = out::kBlockQuerySilent,        .query_wrong = out::kBlockQueryWrong,
      .ready_silent = out::kReadySilent,             .ready_wrong = out::kReadyWrong,
      .number_in_one_send = false,
      .number_silent = out::kBlockHighSilent,        .number_wrong = out::kBlockHighWrong,
      .number_low_silent = out::kBlockLowSilent,     .number_low_wrong = out::kBlockLowWrong,
      .data_silent = out::kDataEchoSilent,           .data_wrong = out::kDataEchoWrong,
      .end_silent = out::kEndQuerySilent,            .end_wrong = out::kEndQueryWrong,
  });
  // clang-format on
}

}  // namespace kakikomi
