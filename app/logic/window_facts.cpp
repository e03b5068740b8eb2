#include "app/logic/window_facts.h"

#include <array>

namespace kakikomi::window {

const WindowFacts& FactsOf(Chip chip) {
  static constexpr std::array<WindowFacts, 4> kFacts{{
      {.scale_middle = "64kB", .bar_step = 1.46f},   // H8/3048F: 2048 blocks
      {.scale_middle = "256kB", .bar_step = 0.73f},  // H8/3052F: 4096 blocks
      {.scale_middle = "64kB", .bar_step = 0.73f},   // H8/3067F
      {.scale_middle = "256kB", .bar_step = 0.73f},  // H8/3069F
  }};
  const auto i = static_cast<std::size_t>(chip);
  return kFacts[i < kFacts.size() ? i : 0];
}

float BarTwips(Chip chip, int block) { return static_cast<float>(block) * FactsOf(chip).bar_step; }

}  // namespace kakikomi::window
