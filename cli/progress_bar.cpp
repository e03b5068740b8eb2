/*
 * Builds the text of a progress bar by choosing the longest tail of figures that still leaves ten
 * cells for the bar, then filling those cells in proportion to the blocks done.
 */
#include "cli/progress_bar.h"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

namespace kakikomi::cli {

std::string BarLine(const BarState& s, int columns) {
  // Kept at 1 or more, so a width of 0 gives no negative room.
  const int room = std::max(columns - 1, 1);
  const int percent = s.blocks > 0 ? static_cast<int>(100LL * s.done / s.blocks) : 0;
  // From the fullest tail to the barest; the first that leaves the bar ten
  // cells is taken.
  const std::vector<std::string> tails = {
      fmt::format(" {}/{} blocks  {}/{} bytes  {} bit/s  {} left", s.done, s.blocks, s.bytes_sent,
                  s.bytes_total, s.bit_rate, s.left),
      fmt::format(" {}/{} blocks  {}/{} bytes  {} left", s.done, s.blocks, s.bytes_sent,
                  s.bytes_total, s.left),
      fmt::format(" {}/{} blocks  {} left", s.done, s.blocks, s.left),
      fmt::format(" {}% {} left", percent, s.left),
      fmt::format(" {}%", percent),
  };
  constexpr int kLeastBar = 10;
  std::string tail = tails.back();
  for (const std::string& t : tails) {
    if (static_cast<int>(t.size()) + 2 + kLeastBar <= room) {
      tail = t;
      break;
    }
  }
  // The 2 is for the brackets. This drops below 1 only with the last tail: room 5 and " 50%" give
  // -1, and "50%" is returned without a bar.
  const int bar = room - 2 - static_cast<int>(tail.size());
  if (bar < 1) return tail.substr(1, static_cast<size_t>(room));
  // Rounded down, so the bar is full only at the last block: 3 of 8 blocks on 20 cells fill 7.
  const int filled =
      s.blocks > 0 ? static_cast<int>(static_cast<int64_t>(bar) * s.done / s.blocks) : 0;
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(bar - filled), '-') + "]" + tail;
}

}  // namespace kakikomi::cli
