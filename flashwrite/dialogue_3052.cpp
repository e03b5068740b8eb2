// The dialogue with the H8/3052F's writer program: 128-byte blocks whose
// number goes in one send and comes back in one echo.
#include "flashwrite/dialogue.h"

namespace kakikomi {

Step Dialogue3052(DialogueContext& ctx) {
  return EchoedBlocks(
      ctx, RowOf(Chip::H8_3052F),
      {.pause_before_clock_ms = 0, .number_in_one_send = true, .timing = kTiming3052});
}

}  // namespace kakikomi
