/*
 * Looks up a chip's scale label in a table indexed by its enum value, so the rows must follow the
 * order of Chip.
 */
#include "app/logic/window_facts.h"

#include <array>

namespace kakikomi::window {

const WindowFacts& FactsOf(Chip chip) {
  static constexpr std::array<WindowFacts, 4> kFacts{{
      {.scale_middle = "64kB"},   // H8/3048F
      {.scale_middle = "256kB"},  // H8/3052F
      {.scale_middle = "64kB"},   // H8/3067F
      {.scale_middle = "256kB"},  // H8/3069F
  }};
  const auto i = static_cast<std::size_t>(chip);
  // An out-of-range value gets the first row.
  return kFacts[i < kFacts.size() ? i : 0];
}

}  // namespace kakikomi::window
