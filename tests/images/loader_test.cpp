#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "images/image.h"
#include "images/loaded_files.h"
#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::Bytes;
using test::Rec;
using test::TempDir;

// The directory comes from the build as a macro. Paths are made by appending "/" and a relative
// name, so the value needs no slash at its end.
const std::string kFixtures = KAKIKOMI_FIXTURES;

// Reads the bytes as they are: istreambuf_iterator skips no whitespace, and binary mode leaves
// line ends alone. A file that cannot be opened gives an empty vector and no error, so a caller
// has to check the size.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stands for the loader function in the test tables. Rom is the flash loader, the other three load
// a writer program for one chip each.
enum class Loader { Rom, Ram48, Ram52, Ram67 };

struct LoaderInfo {
  const char* name;
  // The file address that lands in cell 0. A byte at address a goes to cell a - base, so with base
  // 0xFFE710 address 0xFFE720 is cell 0x10.
  uint32_t base;
  // The number of cells, from 0 on, that a load fills with 0xFF first and in which it looks for
  // the used length. Data may still be placed in cells beyond it.
  int range;
};

// Rom leaves the switch and takes the return below it, so the function returns a value on every
// path. With no default label, a compiler that warns about unhandled enumerators can point here
// when Loader grows; LoadWith is built the same way and has to be extended together with this.
LoaderInfo InfoFor(Loader l) {
  switch (l) {
    case Loader::Ram48:
      return {"SetRamImage", 0xFFF300u, kWriterRange};
    case Loader::Ram52:
      return {"SetRamImage52", 0xFFE710u, kWriterRange};
    case Loader::Ram67:
      return {"SetRamImage67", 0xFFF400u, kWriterRange};
    case Loader::Rom:
      break;
  }
  return {"SetRomImage", 0, kFlashRange};
}

// Calls the loader with its default options, under which a wrong checksum fails the load. A test
// that wants such records taken has to call the loader itself, as the Records test does.
LoadResult LoadWith(Loader l, ImageState& image, const std::string& path) {
  switch (l) {
    case Loader::Ram48:
      return SetRamImage(image, path);
    case Loader::Ram52:
      return SetRamImage52(image, path);
    case Loader::Ram67:
      return SetRamImage67(image, path);
    case Loader::Rom:
      break;
  }
  return SetRomImage(image, path);
}

// Puts the line end after each line, the last one included. A text whose last line has no line end
// is made by adding that line outside the call.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

// Changes A to F and nothing else, so the S that must begin a record stays a capital and the line
// is still a record.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// ---------------------------------------------------------------------------
// Files made by real tools give the image that srec_cat gives.

struct FixtureCase {
  const char* file;  // a fixture; for the writer loaders, a stand-in writer
  Loader loader;
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, ImageEqualsSrecCatBinary) {
  const std::string srec_cat = KAKIKOMI_SREC_CAT;
  // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing, so both that and
  // an empty setting mean there is no tool to compare with. The test is then skipped, not failed.
  if (srec_cat.empty() || srec_cat.find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  }
  const FixtureCase& c = GetParam();
  const LoaderInfo info = InfoFor(c.loader);
  const std::string file =
      c.loader == Loader::Rom ? kFixtures + "/" + c.file : test::StandInWriter(c.file);
  TempDir tmp;
  const std::string out = tmp.path() + "/ref.bin";
  // The negative offset moves the loader's base to address 0, as the loader does, and the fill
  // puts 0xFF into each hole up to the range. For a writer loader the range is 8192, so the
  // command ends the fill at 0x2000; for the flash it is 524288, or 0x80000. The quotes keep a
  // path with blanks as one shell word.
  const std::string cmd =
      fmt::format("'{}' '{}' -offset -0x{:X} -fill 0xFF 0 0x{:X} -o '{}' -binary", srec_cat, file,
                  info.base, info.range, out);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<uint8_t> ref = ReadFile(out);
  // An output that could not be read is empty and stops here. The size must also be right before
  // the loop below indexes ref by cell number up to the range.
  ASSERT_EQ(ref.size(), static_cast<std::size_t>(info.range));

  ImageState image;
  const LoadResult r = LoadWith(c.loader, image, file);
  ASSERT_TRUE(r.ok) << r.reason;
  // The buffer is longer than the range, and cells beyond it are no part of srec_cat's output, so
  // just the first cells are compared.
  const std::vector<uint8_t> ours(image.ImageBuffer.begin(),
                                  image.ImageBuffer.begin() + info.range);
  ASSERT_TRUE(ours == ref) << c.file << ": image differs from srec_cat's";

  // The expected length is worked out from srec_cat's bytes and not from the loader's own buffer:
  // going down from the top, the first byte that is not 0xFF gives its index plus one. Data bytes
  // of 0xFF at the end of a file therefore do not count, just as in UsedLength.
  int32_t expected = 0;
  for (int i = info.range - 1; i >= 0; --i) {
    if (ref[static_cast<std::size_t>(i)] != 0xFF) {
      expected = i + 1;
      break;
    }
  }
  EXPECT_EQ(r.length, expected);
  // Without this, a fixture that held no data would pass, since both images would be all 0xFF and
  // both lengths 0.
  EXPECT_GT(r.length, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    RealTools, FixtureTest,
    ::testing::Values(
        FixtureCase{.file = "h8prog/blink.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/blink_s19.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/blink_s28.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/blink_s37.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/blink_s37_crlf.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/blink_s28_obs4.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/blink_s37_obs128.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/sparse_s28_crlf.mot", .loader = Loader::Rom},
        FixtureCase{.file = "srec/trailing_ff.mot", .loader = Loader::Rom},
        FixtureCase{.file = "RAMWR48.MOT", .loader = Loader::Ram48},
        FixtureCase{.file = "RAMWR52.MOT", .loader = Loader::Ram52},
        FixtureCase{.file = "RAMWR67.MOT", .loader = Loader::Ram67}));
// clang-format on

// One program written as S19, S28, S37, with LF and CR LF, with 4 to 128
// bytes a line, is one image.
TEST(RecordShapes, GiveOneImage) {
  // This image is the reference for the files below. Each of them is loaded into a fresh
  // ImageState, so a byte that a load misses cannot be hidden by an earlier load. The whole buffer
  // is compared, the cells beyond the flash range too, which works because all the images start
  // out equal.
  ImageState first;
  ASSERT_TRUE(SetRomImage(first, kFixtures + "/h8prog/blink.mot").ok);
  for (const char* f : {"blink_s19.mot", "blink_s28.mot", "blink_s37.mot", "blink_s37_crlf.mot",
                        "blink_s28_obs4.mot", "blink_s37_obs128.mot"}) {
    ImageState image;
    const LoadResult r = SetRomImage(image, kFixtures + "/srec/" + f);
    ASSERT_TRUE(r.ok) << f << ": " << r.reason;
    EXPECT_TRUE(image.ImageBuffer == first.ImageBuffer) << f;
  }
}

// The stand-in writers are linked to run where each chip's writer runs: their
// first record, the entry, is cell 0 of the chip's loader.
TEST(RealTools, StandInWritersStartAtTheirBase) {
  struct Case {
    Loader loader;
    const char* name;
  };
  const Case cases[] = {
      // clang-format off
      {.loader = Loader::Ram48, .name = "RAMWR48.MOT"},
      {.loader = Loader::Ram52, .name = "RAMWR52.MOT"},
      {.loader = Loader::Ram67, .name = "RAMWR67.MOT"},
      // clang-format on
  };
  for (auto [l, name] : cases) {
    const LoaderInfo info = InfoFor(l);
    const std::string tag = std::string(name) + " stand-in";
    const std::string file = test::StandInWriter(name);
    ImageState image;
    const LoadResult r = LoadWith(l, image, file);
    ASSERT_TRUE(r.ok) << info.name << ": " << r.reason;
    // Must stop the test on failure, because the next line takes the first element. The note's
    // address is the one in the file, before the base is taken off, so it is compared with the
    // base and not with 0.
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.front().address, info.base) << info.name;
    // mov.l #0xFFFF00, er7: the stack is set before anything else runs.
    const std::vector<uint8_t> entry{0x7A, 0x07, 0x00, 0xFF, 0xFF, 0x00};
    EXPECT_TRUE(std::equal(entry.begin(), entry.end(), image.ImageBuffer.begin())) << info.name;
    // Rough bounds on the program's size: it has to be more than its entry code and tag, and it
    // stays far below the 8192 cells that a writer load counts.
    EXPECT_GT(r.length, 100);
    EXPECT_LT(r.length, 1024);
    // Built from a pair of iterators, so the zero bytes of the program do not end the string and
    // find can reach a tag that lies behind them.
    const std::string text(image.ImageBuffer.begin(), image.ImageBuffer.begin() + r.length);
    EXPECT_NE(text.find(tag), std::string::npos) << info.name << " does not hold its own tag";
  }
}

// srec_cat writes no end record without a start address, only the count of
// the data records: such a file is taken, with a warning at the count.
TEST(RealTools, ACountThatEndsTheFileIsTakenWithAWarning) {
  struct Case {
    const char* file;
    const char* same_as;  // a file of the same data with an end record
    const char* warning;
  } cases[] = {
      {"srec/count_ends_s19.mot", "srec/trailing_ff.mot",
       "line 10: the file ends with the count "
       "of its 8 data records"},
      {"srec/blink_count_s28.mot", "h8prog/blink.mot",
       "line 7: the file ends with the count of its 5 data records"},
  };
  for (const Case& c : cases) {
    ImageState want, image;
    ASSERT_TRUE(SetRomImage(want, kFixtures + "/" + c.same_as).ok) << c.same_as;
    const LoadResult r = SetRomImage(image, kFixtures + "/" + c.file);
    ASSERT_TRUE(r.ok) << c.file << ": " << r.reason;
    EXPECT_TRUE(image.ImageBuffer == want.ImageBuffer) << c.file;
    ASSERT_EQ(r.warnings.size(), 1u) << c.file;
    EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
  }
}

TEST(RealTools, FailuresOfToolOutput) {
  struct Case {
    const char* file;
    // A part of the reason is enough. The second case needs no exact record type: 200 data bytes
    // are 400 hex digits, which is over 300 characters before the type, count, address and
    // checksum are added.
    const char* reason;
  };
  // With neither an end record nor a count the file may have lost its
  // tail: refused, with the way to add an end record; lines of 200 data
  // bytes are longer than the line buffer.
  const Case cases[] = {
      // clang-format off
      {.file = "srec/no_end_record.mot", .reason = "line 10: the file ends before an end record (S7, S8 or S9); add one, for example with srec_cat FILE -o FIXED.mot -address-length=3 -execution-start-address=0"},
      {.file = "srec/long_lines_s28.mot", .reason = "more than 300 characters"},
      // clang-format on
  };
  for (const Case& c : cases) {
    ImageState image;
    const LoadResult r = SetRomImage(image, kFixtures + "/" + c.file);
    EXPECT_FALSE(r.ok) << c.file;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.file << ": " << r.reason;
  }
}

// ---------------------------------------------------------------------------
// The reader's rules, one small file each.

struct Cell {
  // Counts cells of the image, not addresses of the file. For a writer loader the base is already
  // taken off.
  int index;
  int value;
};

// One small file and what its load must give. The cases name their fields, and C++ wants these in
// the order of declaration, so a new field has to go into the same place in each initializer that
// names it. Both length and last_address are filled in throughout, but the test reads just the one
// that fits ok.
struct RuleCase {
  const char* name;
  Loader loader;
  std::string text;
  bool ok;
  int32_t length;         // when ok
  uint32_t last_address;  // when not ok
  // Looked at after failed loads too. There a value of 0xFF shows that nothing of the refused
  // record was placed.
  std::vector<Cell> cells;
  const char* reason = "";  // a part of the reason, when not ok
  // When ok: a part of the load's one warning; empty: no warning.
  const char* warning = "";
};

// GoogleTest finds PrintTo by the argument's namespace, so these two must stay in the namespace of
// their types. Without them a failure would show the parameter as raw bytes instead of a name.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

std::string S(const std::string& record) { return record + "\n"; }

// A line whose record is S3 with n data bytes: 14 + 2n characters after its
// S, line feed included.
std::string S3Line(int n) { return Rec('3', 0x10, Bytes(static_cast<std::size_t>(n), 1)); }

// Builds the table for RuleTest. Names must stay distinct even after the punctuation is replaced,
// since they become the test names. Where a case fails, last_address tells how far reading came:
// it is the failing record's own address if that had been read, otherwise the address of the data
// record before, or 0 if there was none.
std::vector<RuleCase> RuleCases() {
  std::vector<RuleCase> v;
  const std::string s9 = Rec('9', 0, {});
  std::vector<uint8_t> data101(120, 0xFF);
  for (int i = 0; i <= 100; ++i) data101[static_cast<std::size_t>(i)] = 0x00;
  // clang-format off
  // 120 bytes in two records: 0x00 up to address 100, then 0xFF.
  v.push_back({.name = "trailing 0xFF data do not count", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {data101.begin(), data101.begin() + 60}), Rec('1', 60, {data101.begin() + 60, data101.end()}), s9}), .ok = true, .length = 101, .last_address = 0, .cells = {{100, 0x00}, {101, 0xFF}}});
  // The line "garbage" would fail the load if it stood before the end record. Behind it, it is
  // merely counted: the S3 record and the garbage make 2 lines, and cell 0x10 keeps its 0xFF.
  v.push_back({.name = "S7 ends the reading", .loader = Loader::Rom, .text = Lines({Rec('3', 0, {1}), Rec('7', 0, {}), Rec('3', 0x10, {2}), "garbage"}), .ok = true, .length = 1, .last_address = 0, .cells = {{0, 1}, {0x10, 0xFF}}, .warning = "line 3: 2 lines after the end record (two files joined?); not written"});
  v.push_back({.name = "S8 ends the reading", .loader = Loader::Rom, .text = Lines({Rec('2', 0, {1}), Rec('8', 0, {}), Rec('2', 0x10, {2})}), .ok = true, .length = 1, .last_address = 0, .cells = {{0, 1}, {0x10, 0xFF}}, .warning = "line 3: 1 line after the end record"});
  v.push_back({.name = "S9 ends the reading", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {1}), s9, Rec('1', 0x10, {2})}), .ok = true, .length = 1, .last_address = 0, .cells = {{0, 1}, {0x10, 0xFF}}, .warning = "line 3: 1 line after the end record"});
  // A second file joined behind the first: its header and records are
  // counted from the first line that holds anything, blank lines between.
  v.push_back({.name = "a joined file is counted from its first line", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {1}), s9, "", Rec('0', 0, {'h'}), Rec('1', 0x10, {2}), s9}, "\r\n"), .ok = true, .length = 1, .last_address = 0, .cells = {{0x10, 0xFF}}, .warning = "line 4: 3 lines after the end record"});
  v.push_back({.name = "a last line after the end without a line end counts", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {1}), s9}) + Rec('1', 0x10, {2}), .ok = true, .length = 1, .last_address = 0, .cells = {{0x10, 0xFF}}, .warning = "line 3: 1 line after"});
  // With the line feed added, the "\r" becomes a blank CR LF line. 0x1A is the end-of-file mark
  // that old DOS tools put at the end of text files.
  v.push_back({.name = "blank lines and an end-of-file mark after the end are quiet", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {1}), s9, "", " ", "\r"}) + "\x1A", .ok = true, .length = 1, .last_address = 0, .cells = {{0, 1}}});
  // For S5 and S6 the second argument of Rec is the count, because these records carry it in the
  // place of the address.
  v.push_back({.name = "an S5 count that agrees is quiet", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {1}), Rec('1', 1, {2}), Rec('5', 2, {}), s9}), .ok = true, .length = 2, .last_address = 0, .cells = {{1, 2}}});
  // The header is not counted: the file has three records before the S5, but only two hold data,
  // which is why a count of 3 disagrees.
  v.push_back({.name = "an S5 count that disagrees is warned of", .loader = Loader::Rom, .text = Lines({Rec('0', 0, {'h'}), Rec('1', 0, {1}), Rec('1', 1, {2}), Rec('5', 3, {}), s9}), .ok = true, .length = 2, .last_address = 0, .cells = {{1, 2}}, .warning = "line 4: the S5 record counts 3 data records, the file holds 2 before it"});
  // 65536 does not fit into the two count bytes of an S5 record, so this case also shows that all
  // three bytes of an S6 count are read.
  v.push_back({.name = "an S6 count that disagrees is warned of", .loader = Loader::Rom, .text = Lines({Rec('1', 0, {1}), Rec('6', 0x10000, {}), s9}), .ok = true, .length = 1, .last_address = 0, .cells = {{0, 1}}, .warning = "line 2: the S6 record counts 65536 data records, the file holds 1"});
  // The S5 and S6 records both say 1, which agrees with the one data record, so the load is quiet.
  // The length is 4 + 1 = 5: the empty cells 0 to 3 below the byte count as used length.
  v.push_back({.name = "S0 S4 S5 S6 lines are passed over", .loader = Loader::Rom, .text = Lines({Rec('0', 0, {'h', 'd', 'r'}), Rec('1', 4, {7}), "S4030000FC", Rec('5', 1, {}), Rec('6', 1, {}), s9}), .ok = true, .length = 5, .last_address = 0, .cells = {{4, 7}}});
  // The first record fills 0x20 to 0x22 and the second replaces just the middle cell, so its
  // neighbours keep 1 and 3. The warning's range covers the overlap alone, here a single address.
  v.push_back({.name = "a later record for the same address wins", .loader = Loader::Rom, .text = Lines({Rec('1', 0x20, {1, 2, 3}), Rec('1', 0x21, {9}), s9}), .ok = true, .length = 0x23, .last_address = 0, .cells = {{0x20, 1}, {0x21, 9}, {0x22, 3}}, .warning = "line 2 places 0x000021-0x000021 again, over line 1; the bytes of line 2 are the ones written"});
  v.push_back({.name = "hex digits in lower case", .loader = Loader::Rom, .text = Lines({Lower(Rec('2', 0xABCD, {0xEF, 0xAB})), Lower(s9)}), .ok = true, .length = 0xABCF, .last_address = 0, .cells = {{0xABCD, 0xEF}, {0xABCE, 0xAB}}});
  {
    // A line that does not begin with S is no record, whatever follows.
    std::string x1 = Rec('1', 0x30, {0x5A});
    // Only the first character is changed; the digits and the checksum stay valid. What makes
    // these loads fail is therefore the missing S and nothing else.
    x1[0] = 'X';
    std::string q2 = Rec('2', 0x40, {0x5B});
    q2[0] = 'Q';
    std::string end = s9;
    end[0] = '*';
    v.push_back({.name = "an X1 line fails", .loader = Loader::Rom, .text = Lines({x1, s9}), .ok = false, .length = 0, .last_address = 0, .cells = {{0x30, 0xFF}}, .reason = "line 1: the line begins with 'X', not with the S of a record"});
    v.push_back({.name = "a Q2 line after a record fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), q2, s9}), .ok = false, .length = 0, .last_address = 0x10, .cells = {{0x40, 0xFF}}, .reason = "line 2: the line begins with 'Q'"});
    v.push_back({.name = "an end record not beginning with S fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), end}), .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "line 2: the line begins with '*'"});
    v.push_back({.name = "an end record without line end not beginning with S fails", .loader = Loader::Rom, .text = S(Rec('1', 0x10, {1})) + end, .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "line 2: the line begins with '*'"});
  }
  {
    std::string bad = Rec('1', 0x20, {5, 6});
    // Puts another hex digit in the last place, so the checksum stays readable but is wrong. The
    // bytes 05 00 20 05 06 sum to 0x30 and call for 0xCF; the F becomes 0, and the record carries
    // 0xC0.
    bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';
    v.push_back({.name = "a wrong checksum fails with both sums", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), bad, s9}), .ok = false, .length = 0, .last_address = 0x20, .cells = {}, .reason = "line 2: the record's checksum is 0x"});
    // S2 05 FFE711 02: the bytes sum to 0x1FE, the checksum due is 0x01.
    v.push_back({.name = "a writer record with a wrong checksum fails", .loader = Loader::Ram52, .text = Lines({Rec('2', 0xFFE710, {1}), "S205FFE71102F6", s9}), .ok = false, .length = 0, .last_address = 0xFFE711, .cells = {}, .reason = "line 2: the record's checksum is 0xF6, its bytes call for 0x01"});
  }
  v.push_back({.name = "CR LF line ends", .loader = Loader::Rom, .text = Lines({Rec('1', 0x40, {1, 2}), s9}, "\r\n"), .ok = true, .length = 0x42, .last_address = 0, .cells = {{0x40, 1}, {0x41, 2}}});
  // A blank LF line makes the reader pass over the S of the next record.
  v.push_back({.name = "a data record after blank LF lines is placed", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), "", "", Rec('1', 0x20, {2}), s9}), .ok = true, .length = 0x21, .last_address = 0, .cells = {{0x10, 1}, {0x20, 2}}});
  v.push_back({.name = "a line number counts blank LF lines", .loader = Loader::Rom, .text = Lines({"", Rec('1', 0x10, {1}), "", "S1", s9}), .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "line 4: the record has no byte count"});
  v.push_back({.name = "a data record after a blank line in CR LF is placed", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), "", Rec('1', 0x20, {2}), s9}, "\r\n"), .ok = true, .length = 0x21, .last_address = 0, .cells = {{0x10, 1}, {0x20, 2}}});
  v.push_back({.name = "a UTF-8 BOM at the start is skipped", .loader = Loader::Rom, .text = "\xEF\xBB\xBF" + Lines({Rec('1', 0x10, {1}), s9}), .ok = true, .length = 0x11, .last_address = 0, .cells = {{0x10, 1}}});
  v.push_back({.name = "a BOM in CR LF before a writer record is skipped", .loader = Loader::Ram48, .text = "\xEF\xBB\xBF" + Lines({Rec('2', 0xFFF300, {0x7A}), Rec('8', 0, {})}, "\r\n"), .ok = true, .length = 1, .last_address = 0, .cells = {{0, 0x7A}}});
  // The NULs need the count constructor, since a string literal converted to std::string would end
  // at the first one. Only a whole BOM may stand before the first S; these bytes, or two of the
  // BOM's three, mean that the record does not begin its line.
  v.push_back({.name = "NUL bytes before the first record fail", .loader = Loader::Rom, .text = std::string(3, '\0') + Lines({Rec('1', 0x10, {1}), s9}), .ok = false, .length = 0, .last_address = 0, .cells = {{0x10, 0xFF}}, .reason = "line 1: a data record that does not begin its line"});
  v.push_back({.name = "half a BOM before the first record fails", .loader = Loader::Rom, .text = "\xEF\xBB" + Lines({Rec('1', 0x10, {1}), s9}), .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "does not begin its line"});
  v.push_back({.name = "two blanks before a data record fail", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), "  " + Rec('1', 0x20, {2}), s9}), .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "line 2: a data record that does not begin its line"});
  // With no line feed in the whole file, a reader that split at LF alone would see one long line.
  // The length 0x51 comes from the last record, so each CR has to end a line.
  v.push_back({.name = "CR-only line ends", .loader = Loader::Rom, .text = Lines({Rec('0', 0, {'h'}), Rec('1', 0x40, {1, 2}), Rec('1', 0x50, {3}), s9}, "\r"), .ok = true, .length = 0x51, .last_address = 0, .cells = {{0x40, 1}, {0x41, 2}, {0x50, 3}}});
  v.push_back({.name = "an end record ended by a lone CR", .loader = Loader::Rom, .text = S(Rec('1', 0x10, {1})) + s9 + "\r", .ok = true, .length = 0x11, .last_address = 0, .cells = {{0x10, 1}}});
  v.push_back({.name = "a line number counts CR-only lines", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), Rec('1', 0x20, {1}), "S1", s9}, "\r"), .ok = false, .length = 0, .last_address = 0x20, .cells = {}, .reason = "line 3: the record has no byte count"});
  v.push_back({.name = "a data record with a blank before its S fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), " " + Rec('1', 0x20, {2}), s9}), .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "does not begin its line"});
  v.push_back({.name = "a header with a blank before its S fails", .loader = Loader::Rom, .text = Lines({Rec('0', 0, {'h'}), " " + Rec('0', 0, {'h'}), Rec('1', 0x20, {2}), s9}), .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "line 2: the line begins with ' '"});
  // The byte count covers just the address and the checksum, which is valid. Nothing is placed, so
  // the length stays 0 in spite of the address 0x40.
  v.push_back({.name = "a record of no data bytes", .loader = Loader::Rom, .text = Lines({Rec('1', 0x40, {}), s9}), .ok = true, .length = 0, .last_address = 0, .cells = {{0x40, 0xFF}}});
  // 14 + 2 * 143 = 300, the longest line that is taken. The data count up from 1, so the last
  // byte, 143, lies in cell 0x10 + 142 and the length is 0x10 + 143 = 159.
  v.push_back({.name = "a line of 300 characters is taken", .loader = Loader::Rom, .text = Lines({S3Line(143), s9}), .ok = true, .length = 0x10 + 143, .last_address = 0, .cells = {{0x10 + 142, 143}}});
  v.push_back({.name = "a line of 302 characters fails", .loader = Loader::Rom, .text = Lines({S3Line(144), s9}), .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "more than 300 characters"});
  v.push_back({.name = "the CR of a CR LF line counts toward 300", .loader = Loader::Rom, .text = Lines({S3Line(143), s9}, "\r\n"), .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "more than 300 characters"});
  v.push_back({.name = "an end record without a line feed is an end", .loader = Loader::Rom, .text = S(Rec('1', 0x1234, {1})) + S(Rec('1', 0x2000, {2})) + s9, .ok = true, .length = 0x2001, .last_address = 0x2000, .cells = {{0x1234, 1}, {0x2000, 2}}});
  // The last line is complete but has no line end, so it may be a record cut short. It is not
  // taken: last_address stays at 0x1234. An end record or a count that holds is accepted in the
  // same place, as the cases next to this one show.
  v.push_back({.name = "a data record without a line feed at the end fails", .loader = Loader::Rom, .text = S(Rec('1', 0x1234, {1})) + Rec('1', 0x2000, {2}), .ok = false, .length = 0, .last_address = 0x1234, .cells = {}, .reason = "ends before an end record"});
  v.push_back({.name = "a lone S at the end fails", .loader = Loader::Rom, .text = S(Rec('1', 0x1234, {1})) + "S", .ok = false, .length = 0, .last_address = 0x1234, .cells = {}, .reason = "ends before an end record"});
  v.push_back({.name = "an empty file fails", .loader = Loader::Rom, .text = "", .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "ends before an end record"});
  v.push_back({.name = "a file without an end record fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x77, {1})}), .ok = false, .length = 0, .last_address = 0x77, .cells = {}, .reason = "ends before an end record"});
  // A count that holds as the file's last record ends it; one that does not
  // hold, or that data records follow, does not.
  v.push_back({.name = "an S5 count that holds ends the file", .loader = Loader::Rom, .text = Lines({Rec('0', 0, {'h'}), Rec('1', 0x10, {1}), Rec('1', 0x20, {2}), Rec('5', 2, {}), ""}), .ok = true, .length = 0x21, .last_address = 0x20, .cells = {{0x10, 1}, {0x20, 2}}, .warning = "line 4: the file ends with the count of its 2 data records and no end record"});
  v.push_back({.name = "an S5 count that holds ends the file without a line end", .loader = Loader::Rom, .text = S(Rec('1', 0x10, {1})) + Rec('5', 1, {}), .ok = true, .length = 0x11, .last_address = 0x10, .cells = {{0x10, 1}}, .warning = "line 2: the file ends with the count of its 1 data records"});
  v.push_back({.name = "an S6 count that holds ends the file", .loader = Loader::Rom, .text = Lines({Rec('2', 0x10, {1}), Rec('6', 1, {})}), .ok = true, .length = 0x11, .last_address = 0x10, .cells = {{0x10, 1}}, .warning = "line 2: the file ends with the count"});
  v.push_back({.name = "an S5 count that does not hold leaves the file unended", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), Rec('5', 2, {})}), .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "line 3: the file ends before an end record (S7, S8 or S9); add one"});
  // The count was right where it stood, but a data record follows it, so it no longer vouches for
  // the whole file. That record has been read, which is why last_address is 0x20.
  v.push_back({.name = "data records after a count leave the file unended", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), Rec('5', 1, {}), Rec('1', 0x20, {2})}), .ok = false, .length = 0, .last_address = 0x20, .cells = {}, .reason = "line 4: the file ends before an end record"});
  v.push_back({.name = "a lone S after a count leaves the file unended", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), Rec('5', 1, {})}) + "S", .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "ends before an end record"});
  // The short record's byte count asks for characters that only the longer
  // line before it left in the buffer: taking them would place stale data.
  v.push_back({.name = "a byte count beyond its line fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x100, Bytes(32, 0x40)), "S1130200AB", s9}), .ok = false, .length = 0, .last_address = 0x100, .cells = {{0x200, 0xFF}}, .reason = "byte count"});
  // Two bytes are used up by the address and leave none for the checksum, so 3 is the smallest
  // count an S1 record can have. The sum itself is right: 02 + 00 + 00 calls for 0xFD.
  v.push_back({.name = "a byte count too small for the address fails", .loader = Loader::Rom, .text = Lines({"S1020000FD", s9}), .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "byte count"});
  {
    std::string bad = Rec('1', 0x300, {1, 2, 3});
    // Characters 0 to 3 are the type and byte count and 4 to 7 the address, so the data begin at 8
    // and the second byte at 10. The address is good, so it is the one reported; in the next case
    // it is the address that is broken, and the one before it, 0x10, is reported.
    bad[10] = 'G';  // second data byte
    v.push_back({.name = "a data byte that is not hex fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), bad, s9}), .ok = false, .length = 0, .last_address = 0x300, .cells = {}, .reason = "hex"});
  }
  {
    std::string bad = Rec('1', 0x300, {1});
    bad[5] = ' ';  // in the address
    v.push_back({.name = "an address that is not hex fails", .loader = Loader::Rom, .text = Lines({Rec('1', 0x10, {1}), bad, s9}), .ok = false, .length = 0, .last_address = 0x10, .cells = {}, .reason = "hex"});
  }
  {
    std::string bad = Rec('1', 0x300, {1});
    bad[2] = 'x';  // in the byte count
    v.push_back({.name = "a byte count that is not hex fails", .loader = Loader::Rom, .text = Lines({bad, s9}), .ok = false, .length = 0, .last_address = 0, .cells = {}, .reason = "hex"});
  }
  {
    std::string bad = Rec('1', 0x300, {1});
    bad[bad.size() - 1] = '#';
    v.push_back({.name = "a checksum that is not hex fails", .loader = Loader::Rom, .text = Lines({bad, s9}), .ok = false, .length = 0, .last_address = 0x300, .cells = {}, .reason = "hex"});
  }
  // 0x80000 is 524288, the first cell past the flash range, and 530000 is the buffer's last cell.
  // The bytes are kept there, yet the length stays 0 because counting stops at cell 524287.
  v.push_back({.name = "data in cells 524288 to 530000 are placed but not counted", .loader = Loader::Rom, .text = Lines({Rec('2', 0x80000, {0x42}), Rec('2', 530000, {0x43}), s9}), .ok = true, .length = 0, .last_address = 0, .cells = {{0x80000, 0x42}, {530000, 0x43}}});
  // Past the image as past the flash: left out (and told, with the chip's
  // flash end, before a write).
  v.push_back({.name = "an address past cell 530000 is left out", .loader = Loader::Rom, .text = Lines({Rec('2', 530000, {0x42, 0x43}), s9}), .ok = true, .length = 0, .last_address = 530000, .cells = {{530000, 0x42}}});
  // Taken as a signed 32-bit number this address would be -1. It has to be treated as far past the
  // image and left out, not used as an index or refused as lying below cell 0.
  v.push_back({.name = "a 4-byte address with its top bit set is left out", .loader = Loader::Rom, .text = Lines({Rec('3', 0x10, {5}), Rec('3', 0xFFFFFFFF, {1}), s9}), .ok = true, .length = 0x11, .last_address = 0xFFFFFFFF, .cells = {{0x10, 5}}});
  v.push_back({.name = "SetRamImage maps 0xFFF300 to cell 0", .loader = Loader::Ram48, .text = Lines({Rec('2', 0xFFF300, {0x7A, 0x07}), Rec('8', 0xFFF300, {})}), .ok = true, .length = 2, .last_address = 0, .cells = {{0, 0x7A}, {1, 0x07}}});
  v.push_back({.name = "SetRamImage52 maps 0xFFE710 to cell 0", .loader = Loader::Ram52, .text = Lines({Rec('2', 0xFFE710, {0x11}), Rec('2', 0xFFE720, {0x22}), s9}), .ok = true, .length = 0x11, .last_address = 0, .cells = {{0, 0x11}, {0x10, 0x22}}});
  v.push_back({.name = "SetRamImage67 maps 0xFFF400 to cell 0", .loader = Loader::Ram67, .text = Lines({Rec('3', 0xFFF400, {0x33}), Rec('7', 0, {})}), .ok = true, .length = 1, .last_address = 0, .cells = {{0, 0x33}}});
  // One below the base would be cell -1. Unlike an address past the end, which is left out while
  // the load goes on, an address below the base fails the whole load.
  v.push_back({.name = "a writer record below the base fails", .loader = Loader::Ram52, .text = Lines({Rec('2', 0xFFE70F, {1}), s9}), .ok = false, .length = 0, .last_address = 0xFFE70F, .cells = {}, .reason = "outside the image"});
  // The four bytes go to cells 8190 to 8193, across the end of the writer range. All are placed,
  // but the length stops at 8191 + 1 = 8192.
  v.push_back({.name = "a writer record past cell 8191 is placed, not counted", .loader = Loader::Ram48, .text = Lines({Rec('3', 0xFFF300 + 8190, {1, 2, 3, 4}), s9}), .ok = true, .length = 8192, .last_address = 0, .cells = {{8190, 1}, {8191, 2}, {8192, 3}, {8193, 4}}});
  // clang-format on
  return v;
}

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, Load) {
  const RuleCase& c = GetParam();
  TempDir tmp;
  // Written to a file because the loaders take a path. The text goes in as a std::string, so NUL
  // bytes and a missing last line end get there unchanged.
  const std::string path = tmp.Write("case.mot", c.text);
  ImageState image;
  const LoadResult r = LoadWith(c.loader, image, path);
  // Has to stop the test when it fails, since the checks below read different fields of the result
  // depending on ok.
  ASSERT_EQ(r.ok, c.ok) << r.reason;
  if (c.ok) {
    EXPECT_EQ(r.length, c.length);
    if (*c.warning == '\0') {
      // GoogleTest evaluates the streamed message only when the check fails, and then there is a
      // first warning, so front() is not called on an empty vector.
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    } else {
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
    }
  } else {
    EXPECT_EQ(r.last_address, c.last_address);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
  for (const Cell& cell : c.cells) {
    EXPECT_EQ(image.ImageBuffer[static_cast<std::size_t>(cell.index)], cell.value)
        << "cell " << cell.index;
  }
}

// GoogleTest allows only letters, digits and underscores in test names, so the lambda replaces
// everything else: "an X1 line fails" becomes "an_X1_line_fails".
INSTANTIATE_TEST_SUITE_P(Reader, RuleTest, ::testing::ValuesIn(RuleCases()),
                         [](const ::testing::TestParamInfo<RuleCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) {
                             // isalnum is undefined for a negative value other than EOF, which a
                             // plain char may hold, hence the cast.
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return n;
                         });

// ---------------------------------------------------------------------------

TEST(Records, NoteEveryDataRecordWithItsChecksum) {
  std::string bad = Rec('1', 0x20, {5, 6});
  bad.back() = bad.back() == '0' ? '1' : '0';  // wrong checksum, still hex
  TempDir tmp;
  const std::string path = tmp.Write("r.mot", Lines({Rec('0', 0, {'x'}), Rec('1', 0x10, {1, 2, 3}),
                                                     "S5030001FB", bad, Rec('9', 0, {})}));
  ImageState image;
  // The same file is loaded twice into one image: first with the defaults, which refuse it, then
  // with checksums ignored. The second load fills its range anew, so nothing from the failed one
  // is left in the cells checked below.
  EXPECT_FALSE(SetRomImage(image, path).ok) << "a wrong checksum fails unless taken";
  const LoadResult r = SetRomImage(image, path, {.ignore_checksums = true});
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].line, 2);
  EXPECT_EQ(r.records[0].address, 0x10u);
  EXPECT_EQ(r.records[0].count, 3);
  EXPECT_TRUE(r.records[0].checksum_ok);
  EXPECT_EQ(r.records[1].line, 4);
  EXPECT_EQ(r.records[1].address, 0x20u);
  EXPECT_EQ(r.records[1].count, 2);
  EXPECT_FALSE(r.records[1].checksum_ok);
  // A record with a wrong checksum, taken, is placed all the same.
  EXPECT_EQ(image.ImageBuffer[0x20], 5);
  EXPECT_EQ(image.ImageBuffer[0x21], 6);
  EXPECT_EQ(r.length, 0x22);
}

TEST(Records, ToolOutputHasGoodChecksums) {
  ImageState image;
  const LoadResult r = SetRomImage(image, kFixtures + "/srec/sparse_s28_crlf.mot");
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_FALSE(r.records.empty());
  for (const RecordNote& n : r.records) EXPECT_TRUE(n.checksum_ok) << "line " << n.line;
}

// Each loader fills only its own range; cells beyond keep what they held.
TEST(Ranges, LoadersFillOnlyTheirOwnCells) {
  TempDir tmp;
  const std::string writer =
      tmp.Write("w.mot", Lines({Rec('2', 0xFFF300, {0x01}), Rec('8', 0, {})}));
  const std::string flash = tmp.Write("f.mot", Lines({Rec('1', 0x10, {0x02}), Rec('9', 0, {})}));
  ImageState image;
  // 0x12 differs from the 0xFF fill and from the bytes 0x01 and 0x02 of the two files, so each
  // cell shows whether it was filled, loaded or left alone. The cells lie on both sides of the
  // limits 8192 and 524288, and 530000 is the last one.
  for (int i : {5, 8191, 8192, 524287, 524288, 530000}) {
    image.ImageBuffer[static_cast<std::size_t>(i)] = 0x12;
  }
  ASSERT_TRUE(SetRamImage(image, writer).ok);
  EXPECT_EQ(image.ImageBuffer[5], 0xFF);
  EXPECT_EQ(image.ImageBuffer[8191], 0xFF);
  EXPECT_EQ(image.ImageBuffer[8192], 0x12);
  EXPECT_EQ(image.ImageBuffer[524287], 0x12);

  // The flash load comes second so that it has to clear the larger range: cell 8192, which the
  // writer load left alone, is now 0xFF, while 524288 and up still hold the mark.
  ASSERT_TRUE(SetRomImage(image, flash).ok);
  EXPECT_EQ(image.ImageBuffer[0], 0xFF);  // the writer image is gone
  EXPECT_EQ(image.ImageBuffer[8192], 0xFF);
  EXPECT_EQ(image.ImageBuffer[524287], 0xFF);
  EXPECT_EQ(image.ImageBuffer[524288], 0x12);
  EXPECT_EQ(image.ImageBuffer[530000], 0x12);
  EXPECT_EQ(image.ImageBuffer[0x10], 0x02);
}

TEST(Ranges, AFailedLoadHasFilledItsRangeFirst) {
  ImageState image;
  // Any value but 0xFF will do as a trace of an earlier image. A caller must not count on the old
  // image after a failed load: the range is erased even if the file cannot be opened.
  image.ImageBuffer[100] = 0;
  const LoadResult r = SetRomImage(image, "/nonexistent/kakikomi/file.mot");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(image.ImageBuffer[100], 0xFF);
}

TEST(Files, UnreadableFilesFailWithAddressZero) {
  TempDir tmp;
  for (Loader l : {Loader::Rom, Loader::Ram48, Loader::Ram52, Loader::Ram67}) {
    // A missing file, a directory and two names that are no files. No record is read in any of
    // them, so last_address must be 0 for every loader, and a reason must still be given.
    for (const std::string& path :
         {tmp.path() + "/missing.mot", tmp.path(), std::string(""), std::string("???")}) {
      ImageState image;
      const LoadResult r = LoadWith(l, image, path);
      EXPECT_FALSE(r.ok) << InfoFor(l).name << " '" << path << "'";
      EXPECT_EQ(r.last_address, 0u);
      EXPECT_FALSE(r.reason.empty());
    }
  }
}

// Only regular files are read, and opening one never waits: a FIFO with no
// writer would block open() for ever, /dev/zero would never end. Each load
// runs in a child of its own with an alarm, so a load that blocks fails the
// test instead of stopping the suite.
TEST(Files, OnlyRegularFilesAreRead) {
  TempDir tmp;
  const std::string fifo = tmp.File("pipe.mot");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, two character devices and a directory: four things a path can name that are not
  // regular files. One flash loader and one writer loader are tried on each.
  for (const std::string& path :
       {fifo, std::string("/dev/zero"), std::string("/dev/null"), tmp.path()}) {
    for (Loader l : {Loader::Rom, Loader::Ram52}) {
      SCOPED_TRACE(path + " by " + InfoFor(l).name);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The child reports through its exit status alone, because a failed expectation in it would
      // not reach the parent's GoogleTest. _exit runs no destructors or exit handlers, so the
      // child does not touch what belongs to the parent, the temporary directory among it.
      if (pid == 0) {
        ::alarm(10);
        // A load that reads without end must not take the machine with it.
        // Under the sanitizers the child already maps terabytes of shadow
        // memory, so a cap would fail its first allocation: there the alarm
        // alone bounds it, and the plain build keeps the cap.
#ifndef KAKIKOMI_SANITIZE
        const rlimit memory{1u << 30, 1u << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ImageState image;
        const LoadResult r = LoadWith(l, image, path);
        // The refused flash file's format hint looks at its first bytes
        // once more: that look must not wait either.
        const bool hint_quiet = FormatHint(path).empty();
        ::_exit(!r.ok && r.reason == path + " is not a regular file" && hint_quiet ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // An alarm ends the child by signal 14, SIGALRM, on Linux, and WIFEXITED is then false. The
      // status macros give meaningful values only for the matching kind of end, so each is asked
      // for first; -1 is no possible exit status and so cannot pass as 0.
      EXPECT_TRUE(WIFEXITED(status))
          << "the load did not end (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
  }
}

// A FIFO where the writer program belongs is no writer: refused unread,
// without waiting for a writer on the FIFO's other end.
TEST(Files, AWriterFileThatIsAFifoIsUnreadable) {
  TempDir tmp;
  // The FIFO has the name that the H8/3052F's writer file has in its directory, so the loader
  // finds something there and must judge it by its kind. The state has to be Unreadable, and no
  // bytes may be handed on.
  ASSERT_EQ(::mkfifo(tmp.File("RAMWR52.MOT").c_str(), 0600), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);
    const WriterImage w = LoadWriterImage(Chip::H8_3052F, tmp.path());
    ::_exit(w.state == WriterImage::State::Unreadable && w.bytes.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the load did not end";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// The file is read line by line: what it takes does not grow with the file.
// A file of a million lines past its end record is read to its end for
// records there, a long line among them too, and one whose long run of
// bytes never ends a line before its end record fails at its 301st
// character.
TEST(Files, ReadingStopsWhereTheRecordsDo) {
  TempDir tmp;
  std::string tail(1 << 20, '\n');
  const std::string after_end = tmp.Write(
      "after.mot", Lines({Rec('1', 0x10, {1}), Rec('9', 0, {})}) + tail + std::string(4000, 'A'));
  ImageState image;
  const LoadResult r = SetRomImage(image, after_end);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.length, 0x11);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find(fmt::format("line {}: 1 line after the end record", 3 + (1 << 20))),
            std::string::npos)
      << r.warnings[0];

  const std::string no_line_end =
      tmp.Write("long.mot", S(Rec('1', 0x10, {1})) + std::string(1 << 20, 'A'));
  const LoadResult r2 = SetRomImage(image, no_line_end);
  EXPECT_FALSE(r2.ok);
  EXPECT_NE(r2.reason.find("line 2: more than 300 characters"), std::string::npos) << r2.reason;
  // The file is longer than 1048576 bytes, so a FileLength that reached this value would mean that
  // the long line had been read through instead of being given up at its limit.
  EXPECT_LT(image.FileLength, 1 << 20) << "the load stops reading at the long line";
}

// ---------------------------------------------------------------------------

TEST(UsedLength, HighestCellNotErasedPlusOne) {
  // Each limit is tried from both sides: 8191 counts and 8192 does not for the writer range, and
  // likewise 524287 and 524288 for the flash. The set {3, 100, 31, 32} is out of order on purpose
  // of the check: only the highest cell decides, so the result is 101.
  struct Case {
    std::vector<int> set;  // cells set to 0x00
    int range;
    int32_t expected;
  };
  const Case cases[] = {
      // clang-format off
      {.set = {}, .range = kFlashRange, .expected = 0},
      {.set = {0}, .range = kFlashRange, .expected = 1},
      {.set = {100}, .range = kFlashRange, .expected = 101},
      {.set = {3, 100, 31, 32}, .range = kFlashRange, .expected = 101},
      {.set = {8191}, .range = kWriterRange, .expected = 8192},
      {.set = {8192}, .range = kWriterRange, .expected = 0},
      {.set = {524287}, .range = kFlashRange, .expected = 524288},
      {.set = {524288}, .range = kFlashRange, .expected = 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    ImageState image;
    // A fresh ImageState holds 0xFF in its cells, as the case with nothing set and a length of 0
    // relies on. Only the cells named here count as used.
    for (int i : c.set) image.ImageBuffer[static_cast<std::size_t>(i)] = 0x00;
    EXPECT_EQ(UsedLength(image, c.range), c.expected)
        << "range " << c.range << ", first set " << (c.set.empty() ? -1 : c.set[0]);
  }
}

}  // namespace
}  // namespace kakikomi
