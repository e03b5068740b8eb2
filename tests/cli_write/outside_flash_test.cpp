// kakikomi-cli write with a file whose data lie, in part or whole, past the
// chip's flash: what is left out is named on stderr before the write, and a
// file that leaves the flash erased ends with the chip's "no data" code with
// the port never opened.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "tests/cli_write/in_process_write.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

using Data = std::map<uint32_t, std::vector<uint8_t>>;

using test_support::CliRun;

CliRun Write(Chip chip, const Data& data, bool json) {
  kakikomi::test::TempDir dir("outside");
  const std::string file = dir.Write("prog.mot", kakikomi::test::SRecordFile(data, '2'));
  std::vector<std::string> options{"--quiet"};
  if (json) options.push_back("--json");
  return test_support::WriteInProcess(chip, file, options);
}

struct Case {
  const char* name;
  Chip chip;
  Data data;
  const char* named;  // on stderr before the write; nullptr: nothing outside
  bool written;       // false: the chip's "no data" code
};

class OutsideFlash : public ::testing::TestWithParam<Case> {};

TEST_P(OutsideFlash, IsNamedAndAnErasedFlashIsNoData) {
  const Case& c = GetParam();
  const CliRun r = Write(c.chip, c.data, false);
  if (c.named) {
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err.find("beyond the"), std::string::npos) << r.err;
  }
  if (c.written) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.opens, 1);
    return;
  }
  EXPECT_EQ(r.status, CodeAt(c.chip, Step::NoData)) << r.out << r.err;
  EXPECT_EQ(r.opens, 0) << "the port is never opened for a write with nothing to write";
  EXPECT_NE(r.out.find("書き込むデータがありません。"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("書き込みが成功しました。"), std::string::npos) << r.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, OutsideFlash, ::testing::Values(
    Case{"h3048_all_at_0x70000", Chip::H8_3048F, {{0x70000, std::vector<uint8_t>(256, 0x12)}},
         "line 2: record at 0x070000 (16 bytes) reaches beyond the 128 KB flash of the H8/3048F: 0x070000-0x07000F (16 bytes) is not written", false},
    Case{"h3048_erased_inside", Chip::H8_3048F, {{0, std::vector<uint8_t>(64, 0xFF)}}, nullptr, false},
    Case{"h3048_across_the_end", Chip::H8_3048F, {{0x1FFF8, std::vector<uint8_t>(16, 0x34)}},
         "0x020000-0x020007 (8 bytes) is not written", true},
    Case{"h3052_past_512k", Chip::H8_3052F, {{0x80000, {1, 2, 3}}}, "0x080000-0x080002 (3 bytes) is not written", false},
    Case{"h3052_erased_inside", Chip::H8_3052F, {{0x100, std::vector<uint8_t>(16, 0xFF)}}, nullptr, false},
    Case{"h3067_at_128k", Chip::H8_3067F, {{0x20000, {1}}}, "beyond the 128 KB flash of the H8/3067F: 0x020000-0x020000 (1 bytes)", false},
    Case{"h3067_inside_and_outside", Chip::H8_3067F, {{0x10, {1, 2}}, {0x30000, {3}}}, "0x030000-0x030000", true},
    Case{"h3069_past_512k", Chip::H8_3069F, {{0x80000, {9}}}, "of the H8/3069F: 0x080000-0x080000", false},
    Case{"h3069_erased_inside", Chip::H8_3069F, {{0, std::vector<uint8_t>(16, 0xFF)}}, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// With --json the parts are warning events after the file's loaded event
// and before the outcome, and the outcome is the chip's "no data" with no
// "ended" event after it.
TEST(OutsideFlashJson, WarningsThenTheNoDataOutcome) {
  const CliRun r = Write(Chip::H8_3067F, {{0x20000, {1, 2}}}, true);
  EXPECT_EQ(r.status, 24);
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].rfind(R"({"event":"started")", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], R"({"event":"loaded","format":"S-record"})");
  EXPECT_EQ(
      lines[2].rfind(
          R"({"event":"warning","kind":"beyond_flash","line":2,"address":131072,"bytes":2,)", 0),
      0u)
      << lines[2];
  EXPECT_NE(lines[2].find(R"("outside_first":131072,"outside_last":131073,"outside_bytes":2)"),
            std::string::npos)
      << lines[2];
  EXPECT_EQ(
      lines[3].rfind(R"({"event":"outcome","code":24,"success":false,"meaning":"no_data")", 0), 0u)
      << lines[3];
}

}  // namespace
}  // namespace kakikomi::cli
