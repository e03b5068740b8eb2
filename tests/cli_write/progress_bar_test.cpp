// The terminal bar: within the width at every size, the figures dropped in
// order as it narrows, the bar filled in proportion.
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kakikomi::cli {
namespace {

// Blocks and bytes both stand at exactly half (2048 of 4096, 262144 of 524288), so the percentage
// and the filled share agree whichever pair they are taken from.
const BarState kHalf{.done = 2048,
                     .blocks = 4096,
                     .bytes_sent = 262144,
                     .bytes_total = 524288,
                     .bit_rate = 115200,
                     .left = "0:45"};

TEST(BarLine, FitsEveryWidthAndKeepsWhatMattersMost) {
  struct Case {
    // The terminal's width; the line itself may take one column less, so 80 allows 79 characters.
    int columns;
    const char* tail;  // the figures after the bar
  } cases[] = {
      {200, " 2048/4096 blocks  262144/524288 bytes  115200 bit/s  0:45 left"},
      {80, " 2048/4096 blocks  262144/524288 bytes  115200 bit/s  0:45 left"},
      {70, " 2048/4096 blocks  262144/524288 bytes  0:45 left"},
      {50, " 2048/4096 blocks  0:45 left"},
      {30, " 50% 0:45 left"},
      {18, " 50%"},
  };
  for (const Case& c : cases) {
    const std::string line = BarLine(kHalf, c.columns);
    EXPECT_LE(static_cast<int>(line.size()), c.columns - 1) << c.columns << ": " << line;
    // Stops the test before the size_t subtraction below can wrap and make substr throw.
    ASSERT_GE(line.size(), std::string(c.tail).size());
    EXPECT_EQ(line.substr(line.size() - std::string(c.tail).size()), c.tail)
        << c.columns << ": " << line;
    // The bar takes the rest of the line, half of it filled.
    const size_t close = line.find(']');
    ASSERT_EQ(line[0], '[') << line;
    ASSERT_NE(close, std::string::npos) << line;
    // The figures follow the closing bracket directly, with nothing after them.
    EXPECT_EQ(close + std::string(c.tail).size() + 1, line.size()) << line;
    const auto filled = std::count(line.begin(), line.begin() + static_cast<long>(close), '#');
    // Between the brackets lie close - 1 cells; an odd count rounds down, so 15 cells call for 7
    // filled.
    EXPECT_EQ(filled, static_cast<long>(close - 1) / 2) << line;
  }
}

TEST(BarLine, ATinyTerminalGetsAsMuchOfTheFiguresAsFits) {
  for (int columns : {1, 2, 4, 8, 12}) {
    const std::string line = BarLine(kHalf, columns);
    // At one column, columns - 1 would be 0, yet the line may not be empty, so one character is
    // allowed.
    EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 1)) << columns << ": " << line;
    EXPECT_FALSE(line.empty()) << columns;
  }
  // With zero blocks there is no proportion to take, and the bar must stay unfilled.
  const BarState none{.done = 0, .blocks = 0, .left = "--:--"};
  EXPECT_EQ(BarLine(none, 80).find('#'), std::string::npos);
  const BarState full{.done = 3,
                      .blocks = 3,
                      .bytes_sent = 384,
                      .bytes_total = 384,
                      .bit_rate = 9600,
                      .left = "0:00"};
  const std::string line = BarLine(full, 60);
  // Takes only the cells between the brackets, so the check holds for whatever width the figures
  // leave.
  const std::string bar = line.substr(1, line.find(']') - 1);
  EXPECT_EQ(bar, std::string(bar.size(), '#')) << "a full bar has no empty cell: " << line;
}

}  // namespace
}  // namespace kakikomi::cli
