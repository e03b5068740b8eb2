// The bar a write draws on a terminal: one line that fits the terminal's
// width, so it never wraps and "\r" always takes it back to its start.
#pragma once

#include <cstdint>
#include <string>

namespace kakikomi::cli {

struct BarState {
  int done = 0, blocks = 0;  // blocks sent, and to send
  int64_t bytes_sent = 0, bytes_total = 0;
  uint32_t bit_rate = 0;
  std::string left;  // the time left, "1:05", or "--:--"
};

// The line for a terminal of columns columns: at most columns - 1
// characters (a line that fills the last column makes some terminals wrap),
// the figures dropped from the least needed on as the terminal narrows, the
// bar taking what is left.
std::string BarLine(const BarState& s, int columns);

}  // namespace kakikomi::cli
