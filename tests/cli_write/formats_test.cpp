// Every flash file format on the command line: image gives one sum and size
// for one program in each format; write leaves the board's flash equal to
// the file's image; a raw binary needs --base; a file of no known format is
// refused before the port opens; warnings name a record's segment or
// section where it has no line.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "images/image.h"
#include "tests/cli_write/in_process_write.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

using test_support::Bench;
using test_support::VerbRun;

const std::string kFixtures = KAKIKOMI_FIXTURES;

void Put32(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// An ELF32 big-endian executable for the H8/300 with one PT_LOAD segment
// per run, each run's bytes at its load address.
std::string ElfFile(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& runs) {
  std::string s(52, '\0');
  s.replace(0, 4,
            "\x7f"
            "ELF");
  s[4] = 1;  // 32-bit
  s[5] = 2;  // big-endian
  s[6] = 1;
  s[17] = 2;   // ET_EXEC
  s[19] = 46;  // EM_H8_300
  Put32(s, 20, 1);
  Put32(s, 28, 52);  // program headers right after the header
  s[41] = 52;
  s[43] = 32;
  s[45] = static_cast<char>(runs.size());
  const std::size_t table = s.size();
  s.resize(table + 32 * runs.size(), '\0');
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t at = table + 32 * i;
    Put32(s, at, 1);  // PT_LOAD
    Put32(s, at + 4, static_cast<uint32_t>(s.size()));
    Put32(s, at + 8, runs[i].first);
    Put32(s, at + 12, runs[i].first);
    Put32(s, at + 16, static_cast<uint32_t>(runs[i].second.size()));
    Put32(s, at + 20, static_cast<uint32_t>(runs[i].second.size()));
    s.append(runs[i].second.begin(), runs[i].second.end());
  }
  return s;
}

struct Captured {
  int status = -1;
  std::string out, err;
};

Captured Image(std::vector<std::string> args) {
  args.insert(args.begin(), "image");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Captured r;
  r.status = RunImage(args, "");
  r.err = ::testing::internal::GetCapturedStderr();
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

std::string Field(const std::string& text, const std::string& name) {
  const std::regex re(name + ": ([^\n]*)");
  std::smatch m;
  return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

// One program in each of the formats the tools made of it.
TEST(ImageFormats, OneProgramHasOneSumAndSizeInEveryFormat) {
  struct Program {
    const char* srec;
    std::vector<std::pair<const char*, const char*>> others;  // file, format
  };
  const Program programs[] = {
      {"h8prog/blink.mot", {{"h8prog/blink.hex", "Intel HEX"}, {"h8prog/blink.coff", "COFF"}}},
      {"coff/sections.mot", {{"coff/sections.coff", "COFF"}}},
  };
  for (const Program& p : programs) {
    for (const char* cpu : {"3052F", "3069F"}) {
      SCOPED_TRACE(std::string(p.srec) + " " + cpu);
      const Captured ref = Image({"--cpu", cpu, kFixtures + "/" + p.srec});
      ASSERT_EQ(ref.status, 0) << ref.err;
      EXPECT_EQ(Field(ref.out, "format"), "S-record");
      ASSERT_NE(Field(ref.out, "sum"), "");
      ASSERT_NE(Field(ref.out, "used length"), "0");
      for (const auto& [file, format] : p.others) {
        SCOPED_TRACE(file);
        const Captured r = Image({"--cpu", cpu, kFixtures + "/" + file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Field(r.out, "format"), format);
        EXPECT_EQ(Field(r.out, "sum"), Field(ref.out, "sum"));
        EXPECT_EQ(Field(r.out, "used length"), Field(ref.out, "used length"));
        EXPECT_EQ(Field(r.out, "blocks sent"), Field(ref.out, "blocks sent"));
        const Captured j = Image({"--cpu", cpu, "--json", kFixtures + "/" + file});
        EXPECT_NE(j.out.find(std::string("\"format\":\"") + format + "\""), std::string::npos)
            << j.out;
      }
    }
  }
}

// The sum is the whole flash's, erased bytes as 0xFF: a binary of two
// bytes at --base on a 128 KB chip.
TEST(ImageFormats, ABinaryAtItsBaseAndWithout) {
  kakikomi::test::TempDir dir("cli-binary");
  const std::string bin = dir.Write("prog.bin", std::string("\x01\x02", 2));
  const Captured r = Image({"--cpu", "3067F", "--base", "0x100", bin});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "format"), "binary");
  const uint32_t sum = (128 * 1024 - 2) * 0xFFu + 1 + 2;
  EXPECT_NE(Field(r.out, "sum").find(fmt::format("0x{:08X}", sum)), std::string::npos) << r.out;
  EXPECT_EQ(Field(r.out, "used length"), "258");
  // The same base in decimal.
  EXPECT_EQ(Field(Image({"--cpu", "3067F", "--base", "256", bin}).out, "used length"), "258");

  const Captured none = Image({"--cpu", "3067F", bin});
  EXPECT_EQ(none.status, kExitDataErr);
  EXPECT_NE(none.err.find("none of the formats taken (S-record, Intel HEX, ELF"), std::string::npos)
      << none.err;
  EXPECT_EQ(none.err.find("objcopy"), std::string::npos) << none.err;
}

TEST(FormatUsage, ABaseThatIsNoAddressIsBadUsageOnBothVerbs) {
  kakikomi::test::TempDir dir("cli-base");
  const std::string bin = dir.Write("prog.bin", "\x01");
  for (const char* base : {"", "0x", "12ab", "0x1g", "-1", "0x100000000", "4294967296"}) {
    SCOPED_TRACE(base);
    const Captured image = Image({"--cpu", "3067F", "--base", base, bin});
    EXPECT_EQ(image.status, kExitUsage) << image.err;
    EXPECT_NE(image.err.find("--base needs a"), std::string::npos) << image.err;
    Bench bench(Chip::H8_3067F);
    const VerbRun write = bench.Verb("write", {"--base", base, bin});
    EXPECT_EQ(write.status, kExitUsage) << write.err;
    EXPECT_NE(write.err.find("--base needs a"), std::string::npos) << write.err;
    EXPECT_EQ(bench.port().opens, 0);
  }
}

// Each format written into the in-process board: the flash holds the
// file's image, and the started event names the format.
TEST(WriteFormats, TheFlashHoldsTheImageOfEveryFormat) {
  kakikomi::test::TempDir dir("cli-formats");
  const std::string elf = dir.Write("prog.elf", ElfFile({{0x100, {1, 2, 3, 4}}, {0x2000, {5, 6}}}));
  const std::string bin = dir.Write("prog.bin", std::string("\x11\x22\x33", 3));
  struct Case {
    std::string file;
    std::vector<std::string> options;
    const char* format;
  };
  const Case cases[] = {
      {kFixtures + "/h8prog/blink.hex", {}, "Intel HEX"},
      {kFixtures + "/h8prog/blink.coff", {}, "COFF"},
      {kFixtures + "/coff/sections.coff", {}, "COFF"},
      {elf, {}, "ELF"},
      {bin, {"--base", "0x4000"}, "binary"},
  };
  for (const Chip chip : {Chip::H8_3052F, Chip::H8_3069F}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + " " + std::string(RowOf(chip).name));
      ImageState expected;
      const LoadResult loaded = LoadRomImage(
          expected, c.file,
          {.any_format = true,
           .binary_base = c.options.empty() ? std::nullopt : std::optional<uint32_t>(0x4000)});
      ASSERT_TRUE(loaded.ok) << loaded.reason;
      Bench bench(chip);
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"--json", c.file});
      const VerbRun r = bench.Verb("write", options);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find(std::string("\"format\":\"") + c.format + "\""), std::string::npos)
          << r.out;
      EXPECT_EQ(loaded.format, c.format);
      const std::vector<uint8_t>& flash = bench.port().target().Flash();
      ASSERT_EQ(flash.size(), RowOf(chip).flash_size);
      EXPECT_TRUE(std::equal(flash.begin(), flash.end(), expected.ImageBuffer.begin()));
    }
  }
}

TEST(WriteFormats, AFileOfNoKnownFormatIsRefusedBeforeThePortOpens) {
  kakikomi::test::TempDir dir("cli-unknown");
  const std::string bin = dir.Write("prog.bin", std::string("\x00\x01\x02", 3));
  Bench bench(Chip::H8_3052F);
  const VerbRun r = bench.Verb("write", {bin});
  EXPECT_EQ(r.status, kExitDataErr) << r.err;
  EXPECT_EQ(bench.port().opens, 0);
  EXPECT_NE(r.err.find("none of the formats taken (S-record, Intel HEX, ELF (H8/300), COFF "
                       "(H8/300, H8/300H), or a raw binary with a base address)"),
            std::string::npos)
      << r.err;
  // A file that shows its format is read as it, the objcopy hint gone.
  const std::string broken_hex = dir.Write("broken.hex", ":10000000\n");
  const VerbRun hex = bench.Verb("write", {broken_hex});
  EXPECT_EQ(hex.status, kExitDataErr) << hex.err;
  EXPECT_EQ(hex.err.find("objcopy"), std::string::npos) << hex.err;
}

// A record of an ELF file past the flash is named by its segment, in the
// text and in the events; an S-record's keeps its line.
TEST(WriteFormats, WarningsNameTheSegment) {
  kakikomi::test::TempDir dir("cli-places");
  const std::string elf =
      dir.Write("prog.elf", ElfFile({{0x100, {1, 2}}, {0x20000, {3, 4}}}));  // past 128 KB
  Bench bench(Chip::H8_3067F);
  const VerbRun text = bench.Verb("write", {"--quiet", elf});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.err.find("warning: segment 2: record at 0x020000 (2 bytes) reaches beyond"),
            std::string::npos)
      << text.err;
  EXPECT_EQ(text.err.find("line 2"), std::string::npos) << text.err;
  const VerbRun json = bench.Verb("write", {"--json", elf});
  EXPECT_NE(json.out.find(R"("kind":"beyond_flash","line":2,"place":"segment 2",)"),
            std::string::npos)
      << json.out;
  const Captured image = Image({"--cpu", "3067F", elf});
  EXPECT_NE(image.err.find("warning: segment 2: record at 0x020000"), std::string::npos)
      << image.err;
}

}  // namespace
}  // namespace kakikomi::cli
