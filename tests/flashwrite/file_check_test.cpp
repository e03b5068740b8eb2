// The check of the flash file before the board is talked to: what lies
// past the chip's flash is named, and a file that leaves the flash erased
// ends with the chip's "no data" outcome with the port never opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "flashwrite/flash_writer.h"
#include "rig.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Data = std::map<uint32_t, Bytes>;

struct Outside {
  uint32_t first, last;
  int64_t bytes;
};

struct CheckCase {
  const char* name;
  Chip chip;
  Data data;                     // as records of 16 bytes
  std::vector<Outside> outside;  // the parts named, in file order
  bool written;                  // false: ends with the chip's "no data"
};

// The parts of records of 16 bytes from first on, bytes in all.
std::vector<Outside> Records(uint32_t first, int64_t bytes) {
  std::vector<Outside> parts;
  for (int64_t at = 0; at < bytes; at += 16) {
    const int64_t n = std::min<int64_t>(16, bytes - at);
    parts.push_back(
        {first + static_cast<uint32_t>(at), first + static_cast<uint32_t>(at + n - 1), n});
  }
  return parts;
}

std::vector<CheckCase> CheckCases() {
  const Chip k48 = Chip::H8_3048F, k52 = Chip::H8_3052F, k67 = Chip::H8_3067F, k69 = Chip::H8_3069F;
  // clang-format off
  return {
      // The file of the report: a 3048F program linked for a bigger chip.
      {"48_all_at_0x70000", k48, {{0x70000, Bytes(256, 0x12)}}, Records(0x70000, 256), false},
      {"52_past_512k", k52, {{0x80000, Bytes(16, 0x12)}}, {{0x80000, 0x8000F, 16}}, false},
      {"67_at_128k", k67, {{0x20000, Bytes(1, 0x12)}}, {{0x20000, 0x20000, 1}}, false},
      {"69_past_512k", k69, {{0x80000, Bytes(3, 0x12)}}, {{0x80000, 0x80002, 3}}, false},
      // Nothing outside, but nothing to program either.
      {"48_erased_inside", k48, {{0x100, Bytes(64, 0xFF)}}, {}, false},
      {"52_erased_inside", k52, {{0x100, Bytes(64, 0xFF)}}, {}, false},
      {"67_erased_inside", k67, {{0x100, Bytes(64, 0xFF)}}, {}, false},
      {"69_erased_inside", k69, {{0x100, Bytes(64, 0xFF)}}, {}, false},
      // Data inside too: only the outside parts are named, and the rest
      // is written; an erased byte inside beside the outside data is no data.
      {"48_across_the_end", k48, {{0x1FFF0, Bytes(32, 0x34)}}, {{0x20000, 0x2000F, 16}}, true},
      {"48_erased_inside_data_outside", k48, {{0x1FF00, Bytes(16, 0xFF)}, {0x20000, Bytes(16, 0x34)}}, {{0x20000, 0x2000F, 16}}, false},
      {"67_two_outside", k67, {{0x10, Bytes(4, 0x56)}, {0x20010, Bytes(2, 0x78)}, {0x30000, Bytes(5, 0x9A)}}, {{0x20010, 0x20011, 2}, {0x30000, 0x30004, 5}}, true},
      // The last byte of the flash is inside.
      {"52_last_byte", k52, {{0x7FFFF, Bytes(1, 0x00)}}, {}, true},
      {"69_last_byte", k69, {{0x7FFFF, Bytes(1, 0x00)}}, {}, true},
  };
  // clang-format on
}

class FileCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FileCheckTest, NamesWhatLiesOutsideAndEndsWithNoDataBeforeThePort) {
  const CheckCase& c = GetParam();
  sim::Options s;
  s.chip = c.chip;
  s.erase_ms = 50;
  Rig rig(s);
  if (RowOf(c.chip).clock_from_user) rig.op.answers = {Answer::Yes};
  rig.SetImage(c.data);
  const FlashWriter::FileCheck checked = rig.Check();

  ASSERT_EQ(rig.op.outside.size(), c.outside.size());
  for (std::size_t i = 0; i < c.outside.size(); ++i) {
    EXPECT_EQ(rig.op.outside[i].first, c.outside[i].first) << i;
    EXPECT_EQ(rig.op.outside[i].last, c.outside[i].last) << i;
    EXPECT_EQ(rig.op.outside[i].bytes, c.outside[i].bytes) << i;
    // The window's lines name the range and the count too (the first ten).
    if (i >= 10) continue;
    char range[40];
    std::snprintf(range, sizeof range, "0x%06X～0x%06X の %lld バイト", c.outside[i].first,
                  c.outside[i].last, static_cast<long long>(c.outside[i].bytes));
    EXPECT_NE(rig.op.outside_text.find(range), std::string::npos) << rig.op.outside_text;
  }
  EXPECT_EQ(rig.sim->opens, 0) << "the check talks to nobody";
  EXPECT_EQ(checked.ready, c.written);
  if (!c.written) {
    ASSERT_TRUE(checked.ended.has_value());
    EXPECT_EQ(checked.ended->code, CodeAt(c.chip, Step::NoData));
    EXPECT_EQ(checked.ended->id, OutcomeId::NoData);
    EXPECT_FALSE(checked.ended->success);
    EXPECT_EQ(checked.ended->message, "書き込むデータがありません。");
    ASSERT_EQ(rig.op.outcomes, 1);
    EXPECT_EQ(rig.op.results.back().code, CodeAt(c.chip, Step::NoData));
    EXPECT_TRUE(rig.op.value_dialogs.empty()) << "no clock is asked for a write that cannot go";
    return;
  }
  EXPECT_FALSE(checked.ended.has_value());
  EXPECT_EQ(rig.op.outcomes, 0);
  // What lies inside is written as any file is.
  rig.Run();
  EXPECT_TRUE(rig.result.success) << int{rig.result.code};
  const auto& flash = rig.sim->target().Flash();
  for (const auto& [at, bytes] : c.data) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const uint32_t a = at + static_cast<uint32_t>(i);
      if (a < RowOf(c.chip).flash_size) {
        EXPECT_EQ(flash.at(a), bytes[i]) << a;
      }
    }
  }
  for (const auto& d : rig.sim->target().Deviations()) ADD_FAILURE() << "deviation: " << d;
}

INSTANTIATE_TEST_SUITE_P(Cases, FileCheckTest, ::testing::ValuesIn(CheckCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's words for a part past the flash name the chip and the size
// of its flash.
TEST(FileCheck, TheWindowsWordsNameTheChipAndItsFlashSize) {
  const struct {
    Chip chip;
    uint32_t at;
    const char* text;
  } cases[] = {
      {Chip::H8_3048F, 0x20000,
       "2行目: 0x020000～0x020003 の 4 バイトは H8/3048F のフラッシュ (128kB) の外にあり、"
       "書き込まれません。\nフラッシュの外のデータは計 4 バイトです。"},
      {Chip::H8_3052F, 0x80000,
       "2行目: 0x080000～0x080003 の 4 バイトは H8/3052F のフラッシュ (512kB) の外にあり、"
       "書き込まれません。\nフラッシュの外のデータは計 4 バイトです。"},
      {Chip::H8_3067F, 0x20000,
       "2行目: 0x020000～0x020003 の 4 バイトは H8/3067F のフラッシュ (128kB) の外にあり、"
       "書き込まれません。\nフラッシュの外のデータは計 4 バイトです。"},
      {Chip::H8_3069F, 0x80000,
       "2行目: 0x080000～0x080003 の 4 バイトは H8/3069F のフラッシュ (512kB) の外にあり、"
       "書き込まれません。\nフラッシュの外のデータは計 4 バイトです。"},
  };
  for (const auto& c : cases) {
    sim::Options s;
    s.chip = c.chip;
    Rig rig(s);
    rig.SetImage({{c.at, Bytes(4, 0x12)}});
    rig.Check();
    EXPECT_EQ(rig.op.outside_text, c.text) << RowOf(c.chip).name;
  }
}

// A file of many records past the flash names the first ten in the window,
// counts the rest and gives the bytes in all, so Text2 stays readable.
TEST(FileCheck, TheWindowsLinesStopAtTenAndCountTheRest) {
  sim::Options s;
  s.chip = Chip::H8_3048F;
  Rig rig(s);
  Data data{{0, Bytes(16, 0x01)}};
  for (uint32_t i = 0; i < 25; ++i) data[0x40000 + 0x100 * i] = Bytes(4, 0x02);
  rig.SetImage(data);
  EXPECT_TRUE(rig.Check().ready);
  EXPECT_EQ(rig.op.outside.size(), 25u);
  EXPECT_EQ(std::count(rig.op.outside_text.begin(), rig.op.outside_text.end(), '\n'), 11);
  EXPECT_NE(rig.op.outside_text.find("ほかに 15 レコード"), std::string::npos)
      << rig.op.outside_text;
  EXPECT_NE(rig.op.outside_text.find("計 100 バイト"), std::string::npos) << rig.op.outside_text;
}

}  // namespace
}  // namespace kakikomi::test
