// The progress lines of a write whose standard error is not a terminal: a
// line for each tenth, naming the block being sent, counted from 1, and the
// bytes up to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "tests/cli_write/in_process_write.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

struct ProgressLine {
  int percent, block, blocks;
  long bytes_sent, bytes_total;
};

std::vector<ProgressLine> ProgressOf(Chip chip) {
  const test_support::CliRun run = test_support::WriteInProcess(chip, kBlink);
  EXPECT_EQ(run.status, 0) << RowOf(chip).name;
  std::istringstream err(run.err);
  static const std::regex kLine(
      R"(^kakikomi-cli: (\d+)% \(block (\d+) of (\d+), (\d+) of (\d+) bytes sent\)$)");
  std::vector<ProgressLine> lines;
  std::smatch m;
  for (std::string line; std::getline(err, line);) {
    if (!std::regex_match(line, m, kLine)) continue;
    lines.push_back(
        {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stol(m[4]), std::stol(m[5])});
  }
  return lines;
}

TEST(ProgressLines, CountBlocksFromOneAndEndAtTheLast) {
  struct Case {
    Chip chip;
    int blocks;      // blocks of blink.mot the chip's dialogue sends
    long bytes;      // the data bytes they carry
    int block_size;  // the bytes a block carries
  };
  const Case cases[] = {
      // clang-format off
      // The 3048F sends every block up to the used length: 0x8010 bytes.
      {.chip = Chip::H8_3048F, .blocks = 513, .bytes = 32784, .block_size = 64},
      {.chip = Chip::H8_3052F, .blocks = 3,   .bytes = 384,   .block_size = 128},
      {.chip = Chip::H8_3067F, .blocks = 5,   .bytes = 160,   .block_size = 32},
      {.chip = Chip::H8_3069F, .blocks = 3,   .bytes = 384,   .block_size = 128},
      // clang-format on
  };
  for (const Case& c : cases) {
    const std::vector<ProgressLine> lines = ProgressOf(c.chip);
    const char* name = RowOf(c.chip).name.data();
    ASSERT_FALSE(lines.empty()) << name;
    int last_percent = 0, last_block = 0;
    for (const ProgressLine& l : lines) {
      EXPECT_EQ(l.blocks, c.blocks) << name;
      EXPECT_EQ(l.bytes_total, c.bytes) << name;
      EXPECT_GE(l.block, 1) << name;
      EXPECT_GT(l.block, last_block) << name;
      EXPECT_GT(l.percent, last_percent) << name;
      // The bytes named are those up to the end of this block.
      EXPECT_EQ(l.bytes_sent, std::min(static_cast<long>(l.block) * c.block_size, c.bytes)) << name;
      last_percent = l.percent;
      last_block = l.block;
    }
    EXPECT_EQ(lines.back().percent, 100) << name;
    EXPECT_EQ(lines.back().block, c.blocks) << name;
    // With fewer than ten blocks every block gets its line, the first included.
    if (c.blocks < 10) {
      EXPECT_EQ(lines.front().block, 1) << name;
    }
  }
}

}  // namespace
}  // namespace kakikomi::cli
