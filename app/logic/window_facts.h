// What only the window shows of each chip: the middle of the bar's scale.
// The rest of what it shows (the menu caption, the chip's name, the end of
// the scale) is in the chip table, where the front ends and the core's
// words share it.
#pragma once

#include <string_view>

#include "chips/chips.h"

namespace kakikomi::window {

struct WindowFacts {
  std::string_view scale_middle;  // Label1(3): half the flash
};

const WindowFacts& FactsOf(Chip chip);

}  // namespace kakikomi::window
