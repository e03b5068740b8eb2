// The dialogue with the H8/3067F's writer program: 32-byte blocks, every
// byte of their number and data echoed on its own, after a pause before the
// clock query.
#include "flashwrite/dialogue.h"

namespace kakikomi {

Step Dialogue3067(DialogueContext& ctx) {
  return EchoedBlocks(
      ctx, RowOf(Chip::H8_3067F),
      {.pause_before_clock_ms = 100, .number_in_one_send = false, .timing = kTiming3067});
}

}  // namespace kakikomi
