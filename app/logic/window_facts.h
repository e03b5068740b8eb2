// What only the window shows of each chip: the middle of the bar's scale and
// where each block's line stands in the bar. The rest of what it shows (the
// menu caption, the chip's name) is in the chip table, and the end of the
// scale is the flash's size in the core's words (FlashSizeWords).
#pragma once

#include <string_view>

#include "chips/chips.h"

namespace kakikomi::window {

struct WindowFacts {
  std::string_view scale_middle;  // Label1(3): half the flash
  // Twips from one block's line to the next: every chip's bar spans the
  // same picture, whatever its number of blocks.
  float bar_step;
};

const WindowFacts& FactsOf(Chip chip);

// Where the line of block `block` stands in the chip's bar, in twips from
// its left.
float BarTwips(Chip chip, int block);

}  // namespace kakikomi::window
