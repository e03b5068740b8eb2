// The flash file's formats told by content: Intel HEX, ELF, COFF and a raw
// binary beside S-records. Files the real tools make give the image their
// S-records give; hand-made ones hold the cases the tools rarely make.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "images/image.h"
#include "images/loaded_files.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::Rec;
using test::TempDir;

// Feeds files of several formats to LoadRomImage and checks the format it reports, the bytes it
// places in the image, and the reason or warnings it gives. Files from the real tools are
// compared, through ExpectSameImage, with the image SetRomImage makes of the matching S-records.
// Other inputs are built in memory by Hex, Lines and Elf::File, or by patching a real COFF file,
// and go through a TempDir because the loader takes a path. The HEX and ELF rules are tables of
// rows: an input, whether it loads, cells to look at and part of the message. A cell expected to
// be 0xFF is one the load must leave erased.
const std::string kFixtures = KAKIKOMI_FIXTURES;

// Turns the build's marker for a tool it did not find, a value with NOTFOUND in it, into an empty
// string, which the callers take as the sign to skip their test.
std::string ToolPath(const char* configured) {
  const std::string s = configured;
  return s.find("NOTFOUND") == std::string::npos ? s : "";
}

// Copies the first kFlashRange cells only. The buffer is longer than that, and cells past the
// flash range play no part in the comparisons.
std::vector<uint8_t> Flash(const ImageState& image) {
  return {image.ImageBuffer.begin(), image.ImageBuffer.begin() + kFlashRange};
}

// The image and result of a file as S-records, the reference.
struct Reference {
  ImageState image;
  LoadResult loaded;
};

// Loads srec with SetRomImage as the reference and file with LoadRomImage, which has to find the
// format itself, then compares length and flash cells. The ASSERTs leave only this function on
// failure, so a caller's loop goes on to its next file.
void ExpectSameImage(const std::string& file, const std::string& srec, const char* format) {
  Reference ref;
  ref.loaded = SetRomImage(ref.image, srec);
  // Without a good reference the comparisons below would say nothing about the file, so stop here.
  ASSERT_TRUE(ref.loaded.ok) << srec << ": " << ref.loaded.reason;
  ImageState image;
  const LoadResult r = LoadRomImage(image, file);
  ASSERT_TRUE(r.ok) << file << ": " << r.reason;
  EXPECT_EQ(r.format, format) << file;
  EXPECT_EQ(r.length, ref.loaded.length) << file;
  // Two empty images would also be equal; a length above zero shows that there was something to
  // compare.
  EXPECT_GT(r.length, 0) << file;
  // Compared inside EXPECT_TRUE so that a failure prints the file names and not two whole flash
  // images.
  EXPECT_TRUE(Flash(image) == Flash(ref.image)) << file << ": image differs from " << srec;
  // front() on an empty list is no danger here: gtest evaluates the streamed message only when the
  // expectation fails, which means there is a warning.
  EXPECT_TRUE(r.warnings.empty()) << file << ": " << r.warnings.front();
}

// ---------------------------------------------------------------------------
// Files the real tools made (tests/fixtures/make_fixtures.sh).

TEST(RealToolFiles, GiveTheImageOfTheirSRecords) {
  // The paths are relative to kFixtures. The S-record file of a row is the reference, so the two
  // files of a row must come from the same program.
  struct Case {
    const char* file;
    const char* srec;
    const char* format;
  };
  const Case cases[] = {
      // clang-format off
      // h8300-hms-ld's COFF and objcopy's S-records of it.
      {.file = "h8prog/blink.coff", .srec = "h8prog/blink.mot", .format = kFormatCoff},
      // .data kept in the flash (LMA 0x2000, run from RAM), .bss, a NOLOAD
      // section with contents at 0xFFF800 and a comment section at 0.
      {.file = "coff/sections.coff", .srec = "coff/sections.mot", .format = kFormatCoff},
      // objcopy -O ihex: 16-bit addresses and a start segment record (03).
      {.file = "h8prog/blink.hex", .srec = "h8prog/blink.mot", .format = kFormatIntelHex},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ExpectSameImage(kFixtures + "/" + c.file, kFixtures + "/" + c.srec, c.format);
  }
}

// srec_cat writes Intel HEX in every addressing it has: 16-bit only, with
// extended segment (02) and with extended linear (04) records, in lines of 16
// or 32 bytes, LF or CR LF.
TEST(RealToolFiles, SrecCatIntelHexGivesTheImageOfItsSRecords) {
  // The converter is given an S-record fixture and its output is loaded back, so the fixture
  // serves as both the source and the reference.
  const std::string srec_cat = ToolPath(KAKIKOMI_SREC_CAT);
  if (srec_cat.empty()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  struct Case {
    const char* srec;
    const char* options;
  };
  const Case cases[] = {
      // clang-format off
      {.srec = "h8prog/blink.mot", .options = "-address-length=2"},
      {.srec = "h8prog/blink.mot", .options = "-crlf"},
      // Runs at 0, across the 128 KB line and up to the end of 512 KB.
      {.srec = "srec/sparse_s28_crlf.mot", .options = ""},
      {.srec = "srec/sparse_s28_crlf.mot", .options = "-address-length=3"},
      {.srec = "srec/sparse_s28_crlf.mot", .options = "-obs=16 -crlf"},
      {.srec = "srec/trailing_ff.mot", .options = ""},
      // clang-format on
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.srec, c.options));
    const std::string in = kFixtures + "/" + c.srec;
    // Each row writes the same out.hex again, over the one of the row before.
    const std::string out = tmp.File("out.hex");
    // The paths stand in single quotes so that blanks in them survive the shell. The options stay
    // bare, so that "-obs=16 -crlf" reaches the tool as two arguments.
    const std::string cmd =
        fmt::format("'{}' '{}' -o '{}' -intel {}", srec_cat, in, out, c.options);
    // Has to stop the test: after a failed conversion, out.hex could still be the file of the row
    // before and the comparison would check that one.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ExpectSameImage(out, in, kFormatIntelHex);
  }
}

// The toolchain builds the COFF and its S-records here and now, so a toolchain
// that links differently is seen too.
TEST(RealToolFiles, TheToolchainsCoffGivesTheImageOfItsSRecords) {
  const std::string gcc = ToolPath(KAKIKOMI_H8_GCC);
  const std::string as = ToolPath(KAKIKOMI_H8_AS);
  const std::string ld = ToolPath(KAKIKOMI_H8_LD);
  const std::string objcopy = ToolPath(KAKIKOMI_H8_OBJCOPY);
  // The four tools form one chain, so a single missing one skips the whole test.
  if (gcc.empty() || as.empty() || ld.empty() || objcopy.empty()) {
    GTEST_SKIP() << "the H8 toolchain is not installed (Debian gcc-h8300-hms, binutils-h8300-hms)";
  }
  TempDir tmp;
  const std::string w = tmp.path();
  // A C source and its linker script, both relative to kFixtures; crt0.s is shared by the
  // programs.
  struct Program {
    const char* c;
    const char* ld;
  };
  for (const Program& p : {Program{"h8prog/blink.c", "h8prog/flash.ld"},
                           Program{"coff/sections.c", "coff/sections.ld"}}) {
    SCOPED_TRACE(p.c);
    // The steps are joined by &&, so the first one that fails ends the chain and gives the status
    // checked below. objcopy makes the S-records from the COFF just linked, so the two agree
    // whatever code this compiler version generates.
    const std::string cmd = fmt::format(
        "'{as}' -o '{w}/crt0.o' '{f}/h8prog/crt0.s' && "
        "'{gcc}' -mh -Os -fno-builtin -c -o '{w}/p.o' '{f}/{c}' && "
        "'{ld}' -mh8300h -T '{f}/{script}' -o '{w}/p.coff' '{w}/crt0.o' '{w}/p.o' && "
        "'{objcopy}' -O srec '{w}/p.coff' '{w}/p.mot'",
        fmt::arg("as", as), fmt::arg("gcc", gcc), fmt::arg("ld", ld), fmt::arg("objcopy", objcopy),
        fmt::arg("w", w), fmt::arg("f", kFixtures), fmt::arg("c", p.c), fmt::arg("script", p.ld));
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ExpectSameImage(w + "/p.coff", w + "/p.mot", kFormatCoff);
  }
}

// ---------------------------------------------------------------------------
// Intel HEX rules, one small file each.

// ":LLAAAATT<data>CC" with the checksum its bytes call for.
std::string Hex(int type, uint16_t address, const std::vector<uint8_t>& data) {
  // The four header bytes of a record: count, address high, address low, type. The count is cut to
  // one byte, so data must hold at most 255 bytes.
  std::vector<uint8_t> b{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
  b.insert(b.end(), data.begin(), data.end());
  int sum = 0;
  std::string s = ":";
  for (uint8_t x : b) {
    s += fmt::format("{:02X}", x);
    sum += x;
  }
  // The checksum makes all bytes of the record add up to 0 modulo 256. Hex(0, 0x40, {1}) sums
  // 01+00+40+00+01 = 0x42, so it ends in BE: ":0100400001BE". The outer mask turns 0x100 into 00
  // when the sum's low byte is already 0.
  return s + fmt::format("{:02X}", (0x100 - (sum & 0xFF)) & 0xFF);
}

// Puts eol after each line, the last one too. A case that needs a file without a final line end
// must append its last line outside this call.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

// One cell of the image buffer and the value it must hold after the load; 0xFF stands for a cell
// nothing was written to.
struct Cell {
  uint32_t index;
  int value;
};

// One HEX file and what loading it must give. Which of the message fields counts depends on ok:
// reason for a refused file, warning for a loaded one.
struct HexCase {
  const char* name;
  std::string text;
  bool ok;
  // Checked for refused files as well, to show that a bad record did not reach the image.
  std::vector<Cell> cells;
  const char* reason = "";    // part of the reason, when not ok
  const char* warning = "";   // part of the one warning, when ok; empty: none
  // The address of the last data record the loader got to, the failing one included: 0x20 when the
  // record at 0x20 has the wrong checksum, 0x40 when the line after the record at 0x40 is the bad
  // one, 0 when no data record's address was taken.
  uint32_t last_address = 0;  // when not ok
  LoadRules rules = {};
};

// gtest finds this by argument lookup and prints the row's name in place of a dump of its bytes.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

std::vector<HexCase> HexCases() {
  const std::string end = Hex(1, 0, {});
  // The right checksum is D3 (02+00+20+00+05+06 = 0x2D).
  std::string bad = Hex(0, 0x20, {5, 6});
  // Changes just the last digit of the checksum: here D3 becomes D0. A digit that was 0 becomes 1
  // instead, so the result is wrong whatever the data.
  bad.back() = bad.back() == '0' ? '1' : '0';
  std::string bad_segment = Hex(2, 0, {0x10, 0x00});
  // Same change on an extended address record: EC becomes E0, while its value 0x1000 stays
  // readable.
  bad_segment.back() = bad_segment.back() == '0' ? '1' : '0';
  std::string lower = Hex(0, 0xABCD, {0xEF});
  // tolower is undefined for a negative char, hence the cast to unsigned char. The record holds
  // letters in its address and data, so the lower case is really tried: ":01abcd00ef98".
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // clang-format off
  return {
      {.name = "data at 16-bit addresses", .text = Lines({Hex(0, 0x0100, {1, 2}), Hex(0, 0x0000, {9}), end}), .ok = true, .cells = {{0x100, 1}, {0x101, 2}, {0, 9}}},
      {.name = "an extended linear address moves the records after it", .text = Lines({Hex(0, 0x10, {1}), Hex(4, 0, {0x00, 0x07}), Hex(0, 0xFF80, {0x5A}), end}), .ok = true, .cells = {{0x10, 1}, {0x7FF80, 0x5A}, {0xFF80, 0xFF}}},
      {.name = "an extended segment address is sixteen times its value", .text = Lines({Hex(2, 0, {0x12, 0x34}), Hex(0, 0x0010, {7}), end}), .ok = true, .cells = {{0x12350, 7}}},
      // Within a segment the offset wraps at 64 KB: 0x1000:FFFF, then 0x1000:0000.
      {.name = "a record wraps within its segment", .text = Lines({Hex(2, 0, {0x10, 0x00}), Hex(0, 0xFFFF, {1, 2}), end}), .ok = true, .cells = {{0x1FFFF, 1}, {0x10000, 2}, {0x20000, 0xFF}}},
      {.name = "a linear record runs on across 64 KB", .text = Lines({Hex(4, 0, {0x00, 0x01}), Hex(0, 0xFFFF, {1, 2}), end}), .ok = true, .cells = {{0x1FFFF, 1}, {0x20000, 2}, {0x10000, 0xFF}}},
      {.name = "start records are taken and not used", .text = Lines({Hex(3, 0, {0, 0, 1, 0}), Hex(0, 0, {3}), Hex(5, 0, {0, 0, 1, 0}), end}), .ok = true, .cells = {{0, 3}}},
      {.name = "a later record for the same address wins", .text = Lines({Hex(0, 0x20, {1, 2, 3}), Hex(0, 0x21, {9}), end}), .ok = true, .cells = {{0x20, 1}, {0x21, 9}, {0x22, 3}}, .warning = "line 2 places 0x000021-0x000021 again, over line 1; the bytes of line 2 are the ones written"},
      {.name = "CR LF, blank lines and lower case", .text = Lines({"", lower, "", end}, "\r\n"), .ok = true, .cells = {{0xABCD, 0xEF}}},
      {.name = "CR-only line ends", .text = Lines({Hex(0, 0x40, {1}), Hex(0, 0x50, {2}), end}, "\r"), .ok = true, .cells = {{0x40, 1}, {0x50, 2}}},
      {.name = "an end record without a line end", .text = Lines({Hex(0, 0x40, {1})}) + end, .ok = true, .cells = {{0x40, 1}}},
      {.name = "a UTF-8 BOM at the start is skipped", .text = "\xEF\xBB\xBF" + Lines({Hex(0, 0x40, {1}), end}), .ok = true, .cells = {{0x40, 1}}},
      {.name = "records after the end are warned of, not placed", .text = Lines({Hex(0, 0x40, {1}), end, Hex(0, 0x50, {2}), end}), .ok = true, .cells = {{0x50, 0xFF}}, .warning = "line 3: 2 lines after the end record (two files joined?); not written"},
      {.name = "an end-of-file mark after the end is quiet", .text = Lines({Hex(0, 0x40, {1}), end}) + "\x1A", .ok = true, .cells = {{0x40, 1}}},
      {.name = "a wrong checksum fails with both sums", .text = Lines({Hex(0, 0x10, {1}), bad, end}), .ok = false, .cells = {}, .reason = "line 2: the record's checksum is 0x", .last_address = 0x20},
      {.name = "a wrong checksum is taken when asked", .text = Lines({bad, end}), .ok = true, .cells = {{0x20, 5}, {0x21, 6}}, .rules = {.ignore_checksums = true}},
      {.name = "an extended address with a wrong checksum fails", .text = Lines({bad_segment, Hex(0, 0, {1}), end}), .ok = false, .cells = {{0x10000, 0xFF}}, .reason = "line 1: the record's checksum"},
      {.name = "an extended address with a wrong checksum taken is warned of", .text = Lines({bad_segment, Hex(0, 0, {1}), end}), .ok = true, .cells = {{0x10000, 1}}, .warning = "line 1: the extended address record's checksum is wrong", .rules = {.ignore_checksums = true}},
      {.name = "no end record fails", .text = Lines({Hex(0, 0x40, {1})}), .ok = false, .cells = {}, .reason = "line 2: the file ends before an end record", .last_address = 0x40},
      {.name = "a last data record without a line end fails", .text = Hex(0, 0x40, {1}), .ok = false, .cells = {}, .reason = "line 1: the file ends before an end record", .last_address = 0x40},
      {.name = "a line not beginning with a colon fails", .text = Lines({Hex(0, 0x40, {1}), "S1040000FB", end}), .ok = false, .cells = {}, .reason = "line 2: the line begins with 'S'", .last_address = 0x40},
      {.name = "a byte count that disagrees with the line fails", .text = Lines({":0300000001FC", end}), .ok = false, .cells = {}, .reason = "line 1: the byte count 3 calls for 8 bytes after the colon, the line holds 6"},
      {.name = "an odd number of digits fails", .text = Lines({Hex(0, 0x40, {1}) + "0", end}), .ok = false, .cells = {}, .reason = "line 1: 13 hex digits"},
      {.name = "a character that is no hex digit fails", .text = Lines({":01004000G1BE", end}), .ok = false, .cells = {}, .reason = "'G1' at column 10"},
      {.name = "an unknown record type fails", .text = Lines({Hex(6, 0, {1}), end}), .ok = false, .cells = {}, .reason = "record type 06 is no Intel HEX record"},
      {.name = "an extended address of the wrong size fails", .text = Lines({Hex(4, 0, {1}), end}), .ok = false, .cells = {}, .reason = "holds 1 bytes, not 2"},
      {.name = "a byte past the image is left out", .text = Lines({Hex(0, 0x10, {7}), Hex(4, 0, {0x00, 0xFF}), Hex(0, 0xF000, {1}), end}), .ok = true, .cells = {{0x10, 7}}},
      {.name = "a line past the longest record fails", .text = Lines({":" + std::string(600, '0'), end}), .ok = false, .cells = {}, .reason = "line 1: more than 585 characters"},
  };
  // clang-format on
}

// Carries the row to TEST_P; there is no shared set-up, each case makes its own folder and image.
class HexTest : public ::testing::TestWithParam<HexCase> {};

// Writes the row's text to a file, loads it under the row's rules and checks the outcome, then the
// cells. The format is expected to be Intel HEX for refused files too: a file is recognised first
// and judged afterwards.
TEST_P(HexTest, Load) {
  const HexCase& c = GetParam();
  TempDir tmp;
  const std::string path = tmp.Write("case.hex", c.text);
  ImageState image;
  const LoadResult r = LoadRomImage(image, path, c.rules);
  EXPECT_EQ(r.format, kFormatIntelHex);
  // If the outcome is the other one, the checks below would read the wrong message field, so the
  // case ends here.
  ASSERT_EQ(r.ok, c.ok) << r.reason;
  if (c.ok) {
    // A row without a warning text demands silence, so a new warning from the loader fails the
    // rows it appears in.
    if (*c.warning == '\0') {
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    } else {
      // Exactly one warning, asserted before element 0 is read.
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
    }
  } else {
    // find accepts an empty string anywhere, so a failing row has to give a reason or this check
    // proves nothing.
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(r.last_address, c.last_address);
  }
  // Runs after both outcomes; a refused file's cells must still be as the row says.
  for (const Cell& cell : c.cells) {
    EXPECT_EQ(image.ImageBuffer[cell.index], cell.value) << fmt::format("cell 0x{:X}", cell.index);
  }
}

// gtest allows only letters, digits and underscores in a parameter name, so other characters
// become underscores: "CR-only line ends" gives CR_only_line_ends. The results must differ within
// a table, so two row names may not differ in punctuation alone.
std::string CaseName(const char* name) {
  std::string n;
  for (const char* p = name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// The name function makes tests findable by a filter, as in
// IntelHex/HexTest.Load/CR_only_line_ends; without it the rows would only be numbered.
INSTANTIATE_TEST_SUITE_P(IntelHex, HexTest, ::testing::ValuesIn(HexCases()),
                         [](const ::testing::TestParamInfo<HexCase>& i) {
                           return CaseName(i.param.name);
                         });

// The notes of the records: what the warnings of the records beyond the
// flash and the command line's lists are made of.
TEST(IntelHexNotes, NoteEachRunWithItsLineAndChecksum) {
  // Checksum CB made into C0 by the same last-digit change as in HexCases.
  std::string bad = Hex(0, 0x30, {4});
  bad.back() = bad.back() == '0' ? '1' : '0';
  TempDir tmp;
  const std::string path = tmp.Write(
      "n.hex", Lines({Hex(2, 0, {0x10, 0x00}), Hex(0, 0xFFFE, {1, 2, 3}), bad, Hex(1, 0, {})}));
  ImageState image;
  const LoadResult r = LoadRomImage(image, path, {.ignore_checksums = true});
  ASSERT_TRUE(r.ok) << r.reason;
  // The wrapping record is two runs, each where its bytes went.
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.records[0].line, 2);
  EXPECT_EQ(r.records[0].address, 0x1FFFEu);
  EXPECT_EQ(r.records[0].count, 2);
  EXPECT_EQ(r.records[1].address, 0x10000u);
  EXPECT_EQ(r.records[1].count, 1);
  EXPECT_EQ(r.records[2].line, 3);
  EXPECT_EQ(r.records[2].address, 0x10030u);
  // Taking a record in spite of its checksum does not hide the fault: the note still tells it.
  EXPECT_FALSE(r.records[2].checksum_ok);
  EXPECT_TRUE(r.records[0].checksum_ok);
  EXPECT_EQ(RecordPlace(r, r.records[2]), "line 3");
}

// ---------------------------------------------------------------------------
// ELF, from a small writer: no toolchain here links ELF for the H8.

void Put16(std::string& s, std::size_t at, uint32_t v) {
  // Big-endian, as the ELF files here are: the high byte goes first. The string must already reach
  // past at + 1, since operator[] does not make it grow.
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}
void Put32(std::string& s, std::size_t at, uint32_t v) {
  // Two big-endian halves, the high one first: 0xFFEF10 is stored as 00 FF EF 10.
  Put16(s, at, v >> 16);
  Put16(s, at + 2, v & 0xFFFF);
}

// One program header and its bytes. The optional fields make the header lie about the bytes, while
// File still writes the real ones, which is how the faulty files are made.
struct Segment {
  uint32_t type = 1;  // PT_LOAD
  // The load address, where the bytes are kept and where the loader must place them.
  uint32_t paddr = 0;
  // The address the program uses at run time. The loader must not place by it; the first ELF row
  // gives .data a different one to tell the two apart.
  uint32_t vaddr = 0;
  std::vector<uint8_t> bytes = {};
  uint32_t extra_memory = 0;  // memsz beyond the file bytes: .bss
  std::optional<uint32_t> offset =
      std::nullopt;  // where its bytes are said to be; default: where they are
  std::optional<uint32_t> filesz = std::nullopt;  // default: bytes.size()
  std::optional<uint32_t> memsz = std::nullopt;   // default: filesz + extra_memory
};

// Builds an ELF file from its header fields. The defaults describe what the loader takes, a linked
// 32-bit big-endian program for the H8/300, so a row names only the field it wants wrong.
struct Elf {
  // 1 is 32-bit, 2 is 64-bit.
  uint8_t elf_class = 1;
  // 2 is big-endian, 1 is little-endian.
  uint8_t encoding = 2;
  // 2 is a linked executable, 1 an object file.
  uint16_t type = 2;
  // 46 is the ELF machine number of the H8/300.
  uint16_t machine = 46;
  std::vector<Segment> segments = {};
  std::optional<uint32_t> phoff = std::nullopt;  // default: right after the header
  // The size of a 32-bit program header. It also sets the spacing of the table File writes, so
  // with segments present it must be at least 24, the end of the last field filled in.
  uint16_t phentsize = 32;
  std::optional<uint16_t> phnum = std::nullopt;      // default: the segments' number
  std::optional<std::size_t> cut_at = std::nullopt;  // the file ends there

  // Lays the file out as the 52-byte header, the program header table, then the segments' bytes in
  // order. Overrides change only what the headers claim, never where things are put. The segment
  // flags and alignment stay 0.
  std::string File() const {
    std::string s(52, '\0');
    // The literal is split because a hex escape takes all the hex digits that follow: in "\x7fELF"
    // the E would become part of the number.
    s.replace(0, 4,
              "\x7f"
              "ELF");
    s[4] = static_cast<char>(elf_class);
    s[5] = static_cast<char>(encoding);
    s[6] = 1;
    Put16(s, 16, type);
    Put16(s, 18, machine);
    Put32(s, 20, 1);
    // Only the stated table offset; the table itself is always written at 52.
    Put32(s, 28, phoff.value_or(52));
    Put16(s, 40, 52);
    Put16(s, 42, phentsize);
    Put16(s, 44, phnum.value_or(static_cast<uint16_t>(segments.size())));
    const std::size_t table = s.size();
    // The whole table must exist before the loop, because the segments' bytes are appended behind
    // it and their offsets are taken from the size of the file so far.
    s.resize(table + segments.size() * phentsize, '\0');
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Segment& g = segments[i];
      const std::size_t at = table + i * phentsize;
      Put32(s, at, g.type);
      // The size at this moment is where this segment's bytes will land, so it must be read before
      // the append below. With one segment that is 52 + 32 = 84, and six bytes of code make a file
      // of 90.
      Put32(s, at + 4, g.offset.value_or(static_cast<uint32_t>(s.size())));
      Put32(s, at + 8, g.vaddr);
      Put32(s, at + 12, g.paddr);
      const uint32_t filesz = g.filesz.value_or(static_cast<uint32_t>(g.bytes.size()));
      Put32(s, at + 16, filesz);
      // The default leaves extra_memory bytes beyond the file's, the .bss part: 4 bytes with 0x40
      // extra give a memory size of 0x44.
      Put32(s, at + 20, g.memsz.value_or(filesz + g.extra_memory));
      s.append(g.bytes.begin(), g.bytes.end());
    }
    // Done last, so the headers still describe the full file: cut at 70, the table that should end
    // at 84 is incomplete.
    if (cut_at) s.resize(*cut_at);
    return s;
  }
};

// Like HexCase, but without a field for warnings: ElfTest does not look at them, and the overlap
// warning is checked in the test of every format.
struct ElfCase {
  const char* name;
  Elf elf;
  bool ok;
  std::vector<Cell> cells;
  const char* reason = "";
};

// Names the row in gtest's output, as for HexCase.
void PrintTo(const ElfCase& c, std::ostream* os) { *os << c.name; }

// Segments are numbered from 1 in the reasons. In the row whose end wraps, 0xFFFFFFF0 + 0x20 is
// 0x10 in 32 bits, so a 32-bit sum would look as if it were inside the file. In the row that
// reaches out of the image, the first two of four bytes land in the last two cells and the others
// are dropped.
std::vector<ElfCase> ElfCases() {
  const std::vector<uint8_t> code{0x7A, 0x07, 0x00, 0xFF, 0xFF, 0x00};
  const std::vector<uint8_t> data{0x11, 0x22, 0x33, 0x44};
  // clang-format off
  return {
      // .data runs in RAM (vaddr) and is kept in the flash (paddr).
      {.name = "segments are placed at their load address", .elf = {.segments = {{.paddr = 0x100, .vaddr = 0x100, .bytes = code}, {.paddr = 0x2000, .vaddr = 0xFFEF10, .bytes = data}}}, .ok = true, .cells = {{0x100, 0x7A}, {0x105, 0x00}, {0x2000, 0x11}, {0x2003, 0x44}, {0x2004, 0xFF}}},
      {.name = "the bss part of a segment is not written", .elf = {.segments = {{.paddr = 0x100, .bytes = data, .extra_memory = 0x40}}}, .ok = true, .cells = {{0x103, 0x44}, {0x104, 0xFF}, {0x13F, 0xFF}}},
      {.name = "segments other than PT_LOAD are passed over", .elf = {.segments = {{.type = 4, .paddr = 0x10, .bytes = data}, {.paddr = 0x100, .bytes = code}}}, .ok = true, .cells = {{0x10, 0xFF}, {0x100, 0x7A}}},
      {.name = "a later segment for the same address wins", .elf = {.segments = {{.paddr = 0x100, .bytes = code}, {.paddr = 0x101, .bytes = {0x99}}}}, .ok = true, .cells = {{0x100, 0x7A}, {0x101, 0x99}, {0x102, 0x00}}},
      {.name = "no program headers fail", .elf = {.segments = {}}, .ok = false, .cells = {}, .reason = "no loadable segment"},
      {.name = "no PT_LOAD among the program headers fails", .elf = {.segments = {{.type = 4, .paddr = 0x10, .bytes = data}}}, .ok = false, .cells = {{0x10, 0xFF}}, .reason = "no loadable segment among the ELF file's 1 program headers"},
      {.name = "an object file fails", .elf = {.type = 1, .segments = {}}, .ok = false, .cells = {}, .reason = "an ELF object file, not a linked program"},
      {.name = "another machine fails", .elf = {.machine = 40, .segments = {{.paddr = 0x100, .bytes = code}}}, .ok = false, .cells = {{0x100, 0xFF}}, .reason = "ELF for machine 40"},
      {.name = "64-bit ELF fails", .elf = {.elf_class = 2, .segments = {{.paddr = 0x100, .bytes = code}}}, .ok = false, .cells = {}, .reason = "only 32-bit ELF"},
      {.name = "little-endian ELF fails", .elf = {.encoding = 1, .segments = {{.paddr = 0x100, .bytes = code}}}, .ok = false, .cells = {}, .reason = "big-endian"},
      {.name = "a header cut short fails", .elf = {.segments = {}, .cut_at = 30}, .ok = false, .cells = {}, .reason = "the ELF header is cut short: the file holds 30 of its 52 bytes"},
      {.name = "program headers cut short fail", .elf = {.segments = {{.paddr = 0x100, .bytes = code}}, .cut_at = 70}, .ok = false, .cells = {}, .reason = "the 1 program headers at offset 52 reach past the end of the file (70 bytes)"},
      // 65534 headers of 65535 bytes would be 4 GB: refused by the file's size, nothing read.
      {.name = "a huge program header table fails", .elf = {.segments = {{.paddr = 0x100, .bytes = code}}, .phentsize = 0xFFFF, .phnum = 0xFFFE}, .ok = false, .cells = {}, .reason = "reach past the end of the file"},
      {.name = "a program header table past the end fails", .elf = {.segments = {{.paddr = 0x100, .bytes = code}}, .phoff = 0xFFFFFFF0}, .ok = false, .cells = {}, .reason = "at offset 4294967280 reach past the end"},
      {.name = "short program headers fail", .elf = {.segments = {}, .phentsize = 16, .phnum = 1}, .ok = false, .cells = {}, .reason = "program headers of 16 bytes"},
      {.name = "segment bytes past the end of the file fail", .elf = {.segments = {{.paddr = 0x100, .bytes = code, .offset = 88}}}, .ok = false, .cells = {}, .reason = "segment 1: its 6 bytes at offset 88 reach past the end of the file (90 bytes)"},
      // offset + filesz wraps 32 bits: still past the end.
      {.name = "a segment whose end wraps fails", .elf = {.segments = {{.paddr = 0x100, .bytes = code, .offset = 0xFFFFFFF0, .filesz = 0x20}}}, .ok = false, .cells = {}, .reason = "its 32 bytes at offset 4294967280 reach past the end"},
      {.name = "a segment past the image is left out", .elf = {.segments = {{.paddr = 0x100, .bytes = code}, {.paddr = 0xFFEF10, .bytes = data}}}, .ok = true, .cells = {{0x100, 0x7A}}},
      {.name = "a segment reaching out of the image is placed up to its end", .elf = {.segments = {{.paddr = kImageBufferSize - 2, .bytes = data}}}, .ok = true, .cells = {{kImageBufferSize - 2, 0x11}, {kImageBufferSize - 1, 0x22}}},
      {.name = "more file bytes than memory fail", .elf = {.segments = {{.paddr = 0x100, .bytes = code, .memsz = 4}}}, .ok = false, .cells = {{0x100, 0xFF}}, .reason = "segment 1: 6 bytes in the file, more than its 4 in memory"},
  };
  // clang-format on
}

class ElfTest : public ::testing::TestWithParam<ElfCase> {};

// Builds the row's ELF file, loads it without a base address and checks outcome and cells. The
// format must be ELF for refused files too, so a broken file is reported as a bad ELF and not as
// an unknown format.
TEST_P(ElfTest, Load) {
  const ElfCase& c = GetParam();
  TempDir tmp;
  const std::string path = tmp.Write("case.elf", c.elf.File());
  ImageState image;
  const LoadResult r = LoadRomImage(image, path);
  EXPECT_EQ(r.format, kFormatElf);
  ASSERT_EQ(r.ok, c.ok) << r.reason;
  if (!c.ok) {
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
  // Also checked after a refusal: rows such as the one for another machine expect 0xFF where the
  // code would have gone.
  for (const Cell& cell : c.cells) {
    EXPECT_EQ(image.ImageBuffer[cell.index], cell.value) << fmt::format("cell 0x{:X}", cell.index);
  }
}

INSTANTIATE_TEST_SUITE_P(Elf, ElfTest, ::testing::ValuesIn(ElfCases()),
                         [](const ::testing::TestParamInfo<ElfCase>& i) {
                           return CaseName(i.param.name);
                         });

// What follows the loader works on every format as on S-records: a segment
// past a chip's flash is named with its place, the part inside is written,
// and a file whose only segment is .bss leaves the flash erased (no data).
TEST(ElfAfterTheLoad, PartsPastTheFlashAndNoData) {
  // 128 KB, the size of the 3048F's flash.
  const uint32_t flash_3048 = 0x20000;
  TempDir tmp;
  // The second segment starts at 0x1FFFC: 4 of its 20 bytes are inside the flash and 16, at
  // 0x20000-0x2000F, are past it.
  const Elf past{.segments = {{.paddr = 0x100, .bytes = {1, 2}},
                              {.paddr = flash_3048 - 4, .bytes = std::vector<uint8_t>(20, 0x5A)}}};
  ImageState image;
  const LoadResult r = LoadRomImage(image, tmp.Write("past.elf", past.File()));
  ASSERT_TRUE(r.ok) << r.reason;
  // The length is one more than the highest address placed, not cut to the chip: the loader does
  // not know the chip, and PartsOutsideFlash applies its size afterwards.
  EXPECT_EQ(r.length, static_cast<int32_t>(flash_3048 + 16));
  const std::vector<OutsidePart> parts = PartsOutsideFlash(r, flash_3048);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(RecordPlace(r, parts[0].record), "segment 2");
  EXPECT_EQ(parts[0].first, flash_3048);
  EXPECT_EQ(parts[0].last, flash_3048 + 15);
  EXPECT_EQ(parts[0].bytes, 16);
  // The same load judged against 512 KB has nothing outside.
  EXPECT_TRUE(PartsOutsideFlash(r, 0x80000).empty());
  EXPECT_FALSE(FlashAllErased(image, flash_3048));

  // Only memory and no file bytes. It is loaded into the image that still holds the program above,
  // so the erased check at the end also shows that a load clears what was there.
  const Elf bss_only{.segments = {{.paddr = 0xFFF000, .bytes = {}, .extra_memory = 0x100}}};
  const LoadResult b = LoadRomImage(image, tmp.Write("bss.elf", bss_only.File()));
  ASSERT_TRUE(b.ok) << b.reason;
  EXPECT_EQ(b.length, 0);
  // A segment without file bytes leaves no note, so its address outside the flash is not reported
  // as lost data.
  EXPECT_TRUE(b.records.empty());
  EXPECT_TRUE(FlashAllErased(image, 0x80000));
}

// Every format by one rule: data at any address outside the flash, in the
// image or past it (a RAM address such as 0xFFEF10), is left out and told
// as outside with its place; and a place written twice is warned of,
// naming both places.
TEST(EveryFormat, OutsideTheFlashIsLeftOutAndOverlapsAreWarnedOf) {
  const uint32_t flash_3048 = 0x20000;
  struct Case {
    const char* name;
    std::string text;
    // Set only for the raw binary, the one format here that has no addresses of its own.
    std::optional<uint32_t> base = std::nullopt;
    std::vector<std::string> outside;  // the places told outside the 3048F's flash
    std::vector<std::string> warnings;
  };
  const std::string s9 = Rec('9', 0, {});
  const std::string hex_end = Hex(1, 0, {});
  // An overlap warning names just the cells written twice: in the ELF row segment 1 covers
  // 0x100-0x103 and segment 3 covers 0x102-0x105, which gives 0x102-0x103. In the HEX row the
  // second address record brings the upper half back to 0; without it the last record would go to
  // 0xFF0103 and overlap nothing. The S-record row has both kinds of outside address, 0x30000 just
  // past this chip's flash and 0xFFEF10 in RAM.
  const Case cases[] = {
      {.name = "S-records",
       .text = Lines({Rec('2', 0x100, {1, 2, 3, 4}), Rec('2', 0x102, {9}), Rec('2', 0x30000, {5}),
                      Rec('2', 0xFFEF10, {6, 7}), Rec('2', 0x101, {8}), s9}),
       .outside = {"line 3", "line 4"},
       .warnings = {"line 2 places 0x000102-0x000102 again, over line 1; the bytes of line 2 "
                    "are the ones written",
                    "line 5 places 0x000101-0x000101 again, over line 1; the bytes of line 5 "
                    "are the ones written"}},
      {.name = "Intel HEX",
       .text = Lines({Hex(0, 0x100, {1, 2, 3, 4}), Hex(4, 0, {0x00, 0xFF}), Hex(0, 0xEF10, {6}),
                      Hex(4, 0, {0x00, 0x00}), Hex(0, 0x103, {9}), hex_end}),
       .outside = {"line 3"},
       .warnings = {"line 5 places 0x000103-0x000103 again, over line 1; the bytes of line 5 "
                    "are the ones written"}},
      {.name = "ELF",
       .text = Elf{.segments = {{.paddr = 0x100, .bytes = {1, 2, 3, 4}},
                                {.paddr = 0xFFEF10, .bytes = {6, 7}},
                                {.paddr = 0x102, .bytes = {9, 9, 9, 9}}}}
                   .File(),
       .outside = {"segment 2"},
       .warnings = {"segment 3 places 0x000102-0x000103 again, over segment 1; the bytes of "
                    "segment 3 are the ones written"}},
      {.name = "a binary past the image",
       .text = std::string(8, '\x5A'),
       .base = kImageBufferSize - 4,
       .outside = {"the file"},
       .warnings = {}},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageState image;
    // The file has no extension, so nothing but its content and the base can tell the format.
    const LoadResult r = LoadRomImage(image, tmp.Write("program", c.text), {.binary_base = c.base});
    ASSERT_TRUE(r.ok) << r.reason;
    std::vector<std::string> outside;
    for (const OutsidePart& p : PartsOutsideFlash(r, flash_3048)) {
      outside.push_back(RecordPlace(r, p.record));
    }
    // Whole lists are compared, so an extra or missing entry or another order fails as well.
    EXPECT_EQ(outside, c.outside);
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

// ---------------------------------------------------------------------------
// COFF: the linker's own file, each fault made in it by a few bytes.

struct CoffPatch {
  // One fault to make in a good COFF file: either bytes written over the ones at a place, or the
  // file cut short.
  const char* name;
  std::size_t at;  // where the bytes go; npos: the file is cut to `cut`
  // Rows with zero bytes build this with an explicit length, since a plain literal would end at
  // the first zero.
  std::string bytes;
  const char* reason;
  std::size_t cut = std::string::npos;
};

TEST(CoffFaults, ABrokenHeaderFailsWithoutReadingPastTheFile) {
  const std::string real = test::ReadFile(kFixtures + "/coff/sections.coff");
  // The patches reach up to 0x48 and the longest cut is 100 bytes. In a shorter file replace could
  // throw, and resize would add zeros instead of cutting.
  ASSERT_GT(real.size(), 0x200u);
  // File header: magic, section count at 2, flags at 18; section headers
  // from 0x30 (after the 28-byte optional header), 40 bytes each: size at
  // 16, file offset at 20.
  const std::size_t npos = std::string::npos;
  // The numbers in the reasons follow from the layout: headers start at 20 + 28 = 48, and seven of
  // 40 bytes need the file to reach 328. An optional header size of 0xFFFF moves the start to 20 +
  // 65535 = 65555.
  const CoffPatch cases[] = {
      // clang-format off
      {.name = "H8S magic", .at = 0, .bytes = std::string("\x83\x02", 2), .reason = "COFF magic 0x8302 is of another H8"},
      {.name = "an object file", .at = 18, .bytes = std::string("\x00\x00", 2), .reason = "a COFF object file, not a linked program"},
      {.name = "a header cut short", .at = npos, .bytes = "", .reason = "the COFF header is cut short: the file holds 12 of its 20 bytes", .cut = 12},
      {.name = "section headers cut short", .at = npos, .bytes = "", .reason = "the 7 section headers at offset 48 reach past the end of the file (100 bytes)", .cut = 100},
      {.name = "more sections than the file holds", .at = 2, .bytes = std::string("\xFF\xFF", 2), .reason = "the 65535 section headers at offset 48 reach past the end"},
      {.name = "an optional header past the end", .at = 16, .bytes = std::string("\xFF\xFF", 2), .reason = "section headers at offset 65555 reach past the end"},
      {.name = "section bytes past the end", .at = 0x30 + 20, .bytes = std::string("\x7F\xFF\xFF\x00", 4), .reason = "section 1: its 32 bytes at offset 2147483392 reach past the end of the file"},
      {.name = "a section size past the end", .at = 0x30 + 16, .bytes = std::string("\xFF\xFF\xFF\xFF", 4), .reason = "section 1: its 4294967295 bytes at offset"},
      // clang-format on
  };
  TempDir tmp;
  for (const CoffPatch& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = real;
    if (c.at == npos) {
      file.resize(c.cut);
    } else {
      // Replaces as many bytes as it inserts, so every other offset in the file stays right and
      // only the patched field is wrong.
      file.replace(c.at, c.bytes.size(), c.bytes);
    }
    ImageState image;
    const LoadResult r = LoadRomImage(image, tmp.Write("case.coff", file));
    // The magic number alone marks the file as COFF, even when only 12 bytes are left or the magic
    // is of a chip that is refused.
    EXPECT_EQ(r.format, kFormatCoff);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
}

// The H8/300's and the H8/300H's magic numbers (advanced and normal mode)
// are taken with the same sections; a file none of whose sections is loaded
// holds no program.
TEST(CoffHeaders, TheMagicsTakenAndAFileOfNoLoadedSection) {
  const std::string real = test::ReadFile(kFixtures + "/h8prog/blink.coff");
  // The last patch below ends at 0x30 + 40 * 3 + 40 = 0xD0, so the file must be longer than that.
  ASSERT_GT(real.size(), 0x100u);
  ImageState ref;
  ASSERT_TRUE(SetRomImage(ref, kFixtures + "/h8prog/blink.mot").ok);
  TempDir tmp;
  for (const char* magic : {"\x83\x00", "\x83\x01", "\x83\x03"}) {
    std::string file = real;
    // The length 2 is given because one of the magics ends in a zero byte, where a C string would
    // stop.
    file.replace(0, 2, magic, 2);
    ImageState image;
    const LoadResult r = LoadRomImage(image, tmp.Write("m.coff", file));
    ASSERT_TRUE(r.ok) << r.reason;
    // The magic only picks the chip and mode; the bytes placed must be the same for each.
    EXPECT_TRUE(Flash(image) == Flash(ref));
  }
  // blink.coff's four sections, each made a comment (STYP_INFO).
  std::string info = real;
  // The flags are the last 4 bytes of a 40-byte section header, at offset 36: the first are at
  // 0x54, the next at 0x7C. The value is 0x200 in big-endian order, and the length is given
  // because of its zero bytes.
  for (std::size_t i = 0; i < 4; ++i) info.replace(0x30 + 40 * i + 36, 4, "\x00\x00\x02\x00", 4);
  ImageState image;
  const LoadResult r = LoadRomImage(image, tmp.Write("info.coff", info));
  // An empty program would otherwise be taken as success, so a file with sections but none to load
  // has to be refused.
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("no loaded section among the COFF file's 4 sections"), std::string::npos)
      << r.reason;
}

// ---------------------------------------------------------------------------
// The format is told by content, whatever the file's name.

TEST(FormatByContent, EachFileIsReadAsWhatItHolds) {
  const std::string srec = Lines({Rec('1', 0x10, {1, 2}), Rec('9', 0, {})});
  const std::string hex = Lines({Hex(0, 0x10, {1, 2}), Hex(1, 0, {})});
  const Elf elf{.segments = {{.paddr = 0x10, .bytes = {1, 2}}}};
  // Five bytes, length given because of the zeros. They begin like none of the known formats, so
  // only a base address makes them loadable.
  const std::string binary("\x00\x00\x01\x00\x5A", 5);
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint32_t> base = std::nullopt;
    bool ok;
    const char* format;
    std::vector<Cell> cells;
    // Where it is looked for depends on ok: in the reason of a refused file, in the single warning
    // of a loaded one. Empty on a loaded file means there must be no warning.
    const char* message = "";  // part of the reason, or of the one warning
  };
  // The binary rows check the cells on both sides as well: five bytes at 0x4000 end at 0x4004, and
  // 0x3FFF and 0x4005 must stay 0xFF. The rows that give a base to a file with its own addresses
  // expect 0xFF at 0x4000, so the base is neither used nor added.
  const Case cases[] = {
      // clang-format off
      {.name = "S-records", .text = srec, .base = std::nullopt, .ok = true, .format = kFormatSRecord, .cells = {{0x10, 1}, {0x11, 2}}},
      {.name = "S-records after blank lines and a BOM", .text = "\xEF\xBB\xBF\n\n" + srec, .base = std::nullopt, .ok = true, .format = kFormatSRecord, .cells = {{0x10, 1}}},
      {.name = "Intel HEX", .text = hex, .base = std::nullopt, .ok = true, .format = kFormatIntelHex, .cells = {{0x10, 1}, {0x11, 2}}},
      {.name = "ELF", .text = elf.File(), .base = std::nullopt, .ok = true, .format = kFormatElf, .cells = {{0x10, 1}, {0x11, 2}}},
      {.name = "COFF", .text = test::ReadFile(kFixtures + "/h8prog/blink.coff"), .base = std::nullopt, .ok = true, .format = kFormatCoff, .cells = {{0x100, 0x7A}}},
      {.name = "a binary at its base", .text = binary, .base = 0x4000, .ok = true, .format = kFormatBinary, .cells = {{0x3FFF, 0xFF}, {0x4000, 0x00}, {0x4002, 0x01}, {0x4004, 0x5A}, {0x4005, 0xFF}}},
      {.name = "a binary without a base", .text = binary, .base = std::nullopt, .ok = false, .format = "", .cells = {{0x4000, 0xFF}}, .message = "none of the formats taken (S-record, Intel HEX, ELF (H8/300), COFF (H8/300, H8/300H), or a raw binary with a base address)"},
      {.name = "text that is no S-record", .text = "X1050010010209\n", .base = std::nullopt, .ok = false, .format = "", .cells = {}, .message = "read as S-records: line 1: the line begins with 'X'"},
      {.name = "a binary reaching out of the image is placed up to its end", .text = binary, .base = kImageBufferSize - 4, .ok = true, .format = kFormatBinary, .cells = {{kImageBufferSize - 4, 0x00}, {kImageBufferSize - 2, 0x01}, {kImageBufferSize - 1, 0x00}}},
      {.name = "an empty binary", .text = "", .base = 0, .ok = true, .format = kFormatBinary, .cells = {{0, 0xFF}}},
      // A file that shows its format keeps its own addresses.
      {.name = "S-records with a base", .text = srec, .base = 0x4000, .ok = true, .format = kFormatSRecord, .cells = {{0x10, 1}, {0x4000, 0xFF}}, .message = "the file is S-record: placed at its own addresses, not at the base address 0x4000"},
      {.name = "ELF with a base", .text = elf.File(), .base = 0x4000, .ok = true, .format = kFormatElf, .cells = {{0x10, 1}, {0x4000, 0xFF}}, .message = "the file is ELF: placed at its own addresses"},
      // clang-format on
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageState image;
    // Every name says S-records: only the content counts.
    const std::string path = tmp.Write("program.mot", c.text);
    const LoadResult r = LoadRomImage(image, path, {.binary_base = c.base});
    // An empty format means that the content matched none; such a file is refused when it has no
    // base.
    EXPECT_EQ(r.format, c.format);
    ASSERT_EQ(r.ok, c.ok) << r.reason;
    if (!c.ok) {
      EXPECT_NE(r.reason.find(c.message), std::string::npos) << r.reason;
    } else if (*c.message != '\0') {
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_NE(r.warnings[0].find(c.message), std::string::npos) << r.warnings[0];
    } else {
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    }
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(image.ImageBuffer[cell.index], cell.value)
          << fmt::format("cell 0x{:X}", cell.index);
    }
  }
}

// The flash file of a request: S-records only unless asked for any format,
// so the front ends keep their behaviour until they offer the others.
TEST(FormatByContent, LoadFlashImageTellsFormatsOnlyWhenAsked) {
  TempDir tmp;
  const std::string hex = tmp.Write("p.hex", Lines({Hex(0, 0x10, {1, 2}), Hex(1, 0, {})}));
  // With the default rules the HEX file is read as S-records and stops at its first character, a
  // colon where an S is wanted.
  const FlashImage only_srec = LoadFlashImage(hex);
  EXPECT_FALSE(only_srec.loaded.ok);
  EXPECT_NE(only_srec.loaded.reason.find("not with the S of a record"), std::string::npos)
      << only_srec.loaded.reason;
  // The same file with the other formats allowed; nothing but the rule differs from the call
  // above.
  const FlashImage any = LoadFlashImage(hex, {.any_format = true});
  ASSERT_TRUE(any.loaded.ok) << any.loaded.reason;
  EXPECT_EQ(any.loaded.format, kFormatIntelHex);
  EXPECT_EQ(any.image.ImageBuffer[0x11], 2);
  const std::string bin = tmp.Write("p.bin", std::string("\x12\x34", 2));
  const FlashImage binary = LoadFlashImage(bin, {.any_format = true, .binary_base = 0x100});
  ASSERT_TRUE(binary.loaded.ok) << binary.loaded.reason;
  EXPECT_EQ(binary.loaded.format, kFormatBinary);
  // The second byte of the file: base 0x100 + 1.
  EXPECT_EQ(binary.image.ImageBuffer[0x101], 0x34);
  // A raw binary has no lines or segments, so it gets a single note, and its place is told as the
  // whole file.
  ASSERT_EQ(binary.loaded.records.size(), 1u);
  EXPECT_EQ(RecordPlace(binary.loaded, binary.loaded.records[0]), "the file");
}

}  // namespace
}  // namespace kakikomi
