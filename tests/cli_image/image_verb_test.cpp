// kakikomi-cli image, run as a program: its output, its image files and its
// exit statuses.
#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace {

using kakikomi::test::Bytes;
using kakikomi::test::Rec;
using kakikomi::test::StandInWriter;
using kakikomi::test::TempDir;

// Runs the command-line program in a child process, once or more per test, and compares its exit
// status, captured stdout and stderr, and the files it leaves with what is expected. Cli is the
// path all of these runs take: it forks, redirects the streams to files, waits, and hands back a
// CliRun that the tests search with Field, CountOf and plain string searches. Where a test passes
// a temporary folder as --dir, its settings file and outputs stay apart from those of other tests.
// Larger sets of cases are tables of rows, and a parameterised test body turns a row into an
// argument list and checks the result against the row.
const std::string kFixtures = KAKIKOMI_FIXTURES;

// Opens in binary mode so that CR LF pairs and 0xFF bytes come back unchanged. A file that cannot
// be opened gives an empty string, the same as an empty file, so a caller that cares about the
// difference has to check the status or the size as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stat that fails for whatever reason counts as absent, and a symbolic link counts only if its
// target can be reached.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct CliRun {
  // Stays -1 for a run that did not exit by itself, for example one ended by a signal. No exit
  // status has that value, so an abort cannot pass for an expected status.
  int status = -1;
  std::string out, err;
};

// memory_limit, when not 0, caps the address space of the run.
CliRun Cli(const std::vector<std::string>& args, rlim_t memory_limit = 0) {
  // The streams go to files and not to pipes, so the child cannot block on a full pipe while the
  // parent is still waiting for it. The folder is separate from the one a test passes as --dir, so
  // the capture files do not turn up there.
  TempDir io;
  const std::string out = io.File("out"), err = io.File("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The limit is set between fork and exec: it then binds the child alone, and it stays in force
    // across execv for the program under test.
    if (memory_limit != 0) {
      const rlimit limit{memory_limit, memory_limit};
      // 126 marks a limit that could not be set and 127 below a program that could not be started,
      // so neither looks like a status the tests expect. _exit is used because exit would run the
      // test process's exit handlers and flush its copied stdio buffers a second time.
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    // Descriptors 1 and 2 are replaced by these files before execv, which keeps them open, so what
    // the program prints lands in out and err.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // execv takes pointers to non-const char but does not write through them, hence the casts. The
    // pointers borrow from args, which outlives the call. The first entry is argv[0], the
    // program's own path, and the arguments proper start after it.
    std::vector<char*> argv{const_cast<char*>(KAKIKOMI_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer and would read past the vector without
    // it.
    argv.push_back(nullptr);
    ::execv(KAKIKOMI_CLI, argv.data());
    ::_exit(127);
  }
  CliRun r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS means something only after a normal exit, so it is asked for behind WIFEXITED.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both files are read after waitpid has returned, when the child can write nothing more to them.
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// Puts a newline after each line, the last one included, so the text ends as a complete file does.
// The case of a missing final newline is built by hand in the load failure test.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The value printed after "label: ", up to the line's end.
std::string Field(const std::string& out, const std::string& label) {
  // The added newline lets one search key match a label at the start of a line, the first line
  // included, and not in the middle of one. With "chip: H8/3052F\n" and the label "chip", the key
  // "\nchip: " is found at 0, the value begins at 7, and the text up to the next newline is
  // "H8/3052F".
  const std::string text = "\n" + out;
  const std::string key = "\n" + label + ": ";
  const std::size_t at = text.find(key);
  // A missing label gives a marker such as "<no chip>", so the failed comparison itself says which
  // line was not printed.
  if (at == std::string::npos) return "<no " + label + ">";
  const std::size_t begin = at + key.size();
  // If no newline follows, the length computed here is huge and substr cuts it at the end of the
  // text, so an unterminated last line still gives its value.
  return text.substr(begin, text.find('\n', begin) - begin);
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The phrases the tests count cannot overlap themselves, so for them the result is
// the plain number of occurrences.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// CMake's find_program leaves a value ending in NOTFOUND when it finds nothing, so such a path
// counts as no tool at all.
bool HaveSrecCat() {
  const std::string s = KAKIKOMI_SREC_CAT;
  return !s.empty() && s.find("NOTFOUND") == std::string::npos;
}

// ---------------------------------------------------------------------------
// --out gives srec_cat's binary, filled with 0xFF.

struct OutCase {
  const char* file;    // a fixture; with a writer, a stand-in writer
  const char* writer;  // nullptr for the flash image
  // The address that becomes offset 0 of the image file. For the flash rows it is 0; for a writer
  // it is where its download area begins, so a byte at 0xFFE710 lands at offset 0 when the base is
  // 0xFFE710.
  uint32_t base;
  // The image size in bytes, which both tools must produce: 524288 is 512 KB for a flash image,
  // 8192 is 8 KB for a writer.
  int cells;
};

class OutTest : public ::testing::TestWithParam<OutCase> {};

// GoogleTest finds this overload by argument-dependent lookup and prints the file name in a
// failure, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const OutCase& c, std::ostream* os) { *os << c.file; }

// Converts one input twice, with srec_cat as the reference and with the program, and compares the
// results byte for byte. On a machine without srec_cat the test is skipped and not failed.
TEST_P(OutTest, ImageFileEqualsSrecCatBinary) {
  if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  const OutCase& c = GetParam();
  TempDir tmp;
  const std::string file = c.writer ? StandInWriter(c.file) : kFixtures + "/" + c.file;
  const std::string ref = tmp.File("ref.bin"), ours = tmp.File("ours.bin");
  // srec_cat applies its filters from left to right, so the records are first moved down by the
  // base and the gaps are then filled from 0 up to, but not including, the size. In the other
  // order the filling would be moved along with the data. For base 0xFFF300 and 8192 cells this
  // gives "-offset -0xFFF300 -fill 0xFF 0 0x2000".
  const std::string cmd =
      fmt::format("'{}' '{}' -offset -0x{:X} -fill 0xFF 0 0x{:X} -o '{}' -binary",
                  KAKIKOMI_SREC_CAT, file, c.base, c.cells, ref);
  // Stops here if the reference was not made, since the comparison below would otherwise run
  // against a missing file.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> args{"--dir", tmp.path(), "image"};
  if (c.writer) {
    args.insert(args.end(), {"--writer", c.writer});
  } else {
    // The chip is named so that the run does not depend on the default. A writer row must not name
    // it as well, because --writer together with --cpu is refused as bad usage.
    args.insert(args.end(), {"--cpu", "3052F"});
  }
  args.insert(args.end(), {file, "--out", ours});
  const CliRun r = Cli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = ReadFile(ours), b = ReadFile(ref);
  // The size is checked on its own because two unreadable files would both read as empty and
  // compare equal. The contents go through EXPECT_TRUE so that a mismatch does not print half a
  // megabyte of binary.
  EXPECT_EQ(a.size(), static_cast<std::size_t>(c.cells));
  EXPECT_TRUE(a == b) << c.file << ": --out differs from srec_cat's binary";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fixtures, OutTest,
    ::testing::Values(
        OutCase{.file = "h8prog/blink.mot", .writer = nullptr, .base = 0, .cells = 524288},
        OutCase{.file = "srec/blink_s19.mot", .writer = nullptr, .base = 0, .cells = 524288},
        OutCase{.file = "srec/blink_s37_crlf.mot", .writer = nullptr, .base = 0, .cells = 524288},
        OutCase{.file = "srec/blink_s28_obs4.mot", .writer = nullptr, .base = 0, .cells = 524288},
        OutCase{.file = "srec/sparse_s28_crlf.mot", .writer = nullptr, .base = 0, .cells = 524288},
        OutCase{.file = "srec/trailing_ff.mot", .writer = nullptr, .base = 0, .cells = 524288},
        OutCase{.file = "RAMWR48.MOT", .writer = "3048F", .base = 0xFFF300, .cells = 8192},
        OutCase{.file = "RAMWR52.MOT", .writer = "3052F", .base = 0xFFE710, .cells = 8192},
        OutCase{.file = "RAMWR67.MOT", .writer = "3067F", .base = 0xFFF400, .cells = 8192}),
    [](const ::testing::TestParamInfo<OutCase>& i) { return "case" + std::to_string(i.index); });
// clang-format on

// ---------------------------------------------------------------------------
// What each chip's dialogue would make of an image.

struct ReportCase {
  const char* name;
  // Fixture paths start with a lower-case folder name and S-record text with a capital S, so the
  // first character is enough to tell the two apart. A fixture folder beginning with "S" would be
  // taken for record text.
  std::string file;  // a fixture, or text when it begins with "S"
  const char* cpu;
  const char* chip;
  // One past the last byte inside the chip's flash that is not 0xFF. In trailing_ff.mot the
  // records reach 0x7F but the last such byte is at 100, so the used length is 101.
  const char* used;
  // The highest address a record touches, counting 0xFF bytes and bytes beyond the flash. It can
  // therefore lie well above the used length.
  const char* highest;
  // Together with left_out this adds up to the chip's block count in each row: 2048 blocks of 64
  // bytes for the 3048F, 4096 of 128 bytes for the 3052F and 3069F, 4096 of 32 bytes for the
  // 3067F.
  const char* sent;
  const char* left_out;
  int beyond_warnings;
  // Defaults to 0, so a row that does not set it still checks that no checksum warning appears.
  int checksum_warnings = 0;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// Fills 0x00000-0x1FFFF without a gap: 0x20000 / 64 = 2048 records, none of them erased. S2
// records are needed because the 16-bit address of an S1 record ends at 0xFFFF.
std::string Full128k() {
  std::vector<std::string> lines;
  for (uint32_t a = 0; a < 0x20000; a += 64) lines.push_back(Rec('2', a, Bytes(64, 0x30)));
  lines.push_back(Rec('8', 0, {}));
  return Lines(lines);
}

// The 3048F rows follow the used length: blink.mot has 32784 bytes, and 32784 / 64 rounded up is
// 513 blocks, gaps included. The other chips drop erased blocks wherever they lie, so the same
// file takes only 3 blocks of 128 bytes on the 3052F.
std::vector<ReportCase> ReportCases() {
  // Its three ranges touch four 128-byte blocks, at 0x0, 0x1FF80, 0x20000 and 0x7FF80. Within 128
  // KB they touch three 32-byte blocks, at 0x0, 0x20 and 0x1FFE0. The six warnings are the two
  // records covering 0x1FFF0-0x2001F and the four covering 0x7FF80-0x7FFFF.
  const std::string sparse = "srec/sparse_s28_crlf.mot";
  const std::string s9 = Rec('9', 0, {});
  std::string bad_sum = Rec('1', 0x10, {1, 2});
  // The last character is the low hex digit of the checksum. Swapping it for a digit that surely
  // differs spoils the checksum and leaves address and data intact. The row expects the bytes to
  // be placed all the same: two bytes at 0x10 give a used length of 18.
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
  return {
      // clang-format off
      // 0x0-0x3F, 0x1FFF0-0x2001F and 0x7FF80-0x7FFFF; 32 bytes a record.
      {.name = "3048F sends every 64-byte block up to 128 KB", .file = sparse, .cpu = "3048F", .chip = "H8/3048F", .used = "131072", .highest = "0x07FFFF", .sent = "2048", .left_out = "0", .beyond_warnings = 6},
      {.name = "3052F leaves out erased 128-byte blocks", .file = sparse, .cpu = "3052F", .chip = "H8/3052F", .used = "524288", .highest = "0x07FFFF", .sent = "4", .left_out = "4092", .beyond_warnings = 0},
      {.name = "3069F blocks as the 3052F's", .file = sparse, .cpu = "h8/3069f", .chip = "H8/3069F", .used = "524288", .highest = "0x07FFFF", .sent = "4", .left_out = "4092", .beyond_warnings = 0},
      {.name = "3067F leaves out erased 32-byte blocks of 128 KB", .file = sparse, .cpu = "3067F", .chip = "H8/3067F", .used = "131072", .highest = "0x07FFFF", .sent = "3", .left_out = "4093", .beyond_warnings = 6},
      {.name = "3048F: 101 bytes take two blocks", .file = "srec/trailing_ff.mot", .cpu = "3048F", .chip = "H8/3048F", .used = "101", .highest = "0x00007F", .sent = "2", .left_out = "2046", .beyond_warnings = 0},
      {.name = "3067F: 101 bytes take four blocks", .file = "srec/trailing_ff.mot", .cpu = "3067F", .chip = "H8/3067F", .used = "101", .highest = "0x00007F", .sent = "4", .left_out = "4092", .beyond_warnings = 0},
      {.name = "3048F: the H8 program", .file = "h8prog/blink.mot", .cpu = "3048F", .chip = "H8/3048F", .used = "32784", .highest = "0x00800F", .sent = "513", .left_out = "1535", .beyond_warnings = 0},
      {.name = "3052F: the H8 program", .file = "h8prog/blink.mot", .cpu = "3052F", .chip = "H8/3052F", .used = "32784", .highest = "0x00800F", .sent = "3", .left_out = "4093", .beyond_warnings = 0},
      {.name = "3048F: exactly 128 KB", .file = Full128k(), .cpu = "3048F", .chip = "H8/3048F", .used = "131072", .highest = "0x01FFFF", .sent = "2048", .left_out = "0", .beyond_warnings = 0},
      // With nothing but 0xFF the 3048F still sends the first byte.
      {.name = "3048F: only erased bytes", .file = Lines({Rec('1', 0, {0xFF, 0xFF}), s9}), .cpu = "3048F", .chip = "H8/3048F", .used = "0", .highest = "0x000001", .sent = "1", .left_out = "2047", .beyond_warnings = 0},
      {.name = "3052F: only erased bytes", .file = Lines({Rec('1', 0, {0xFF, 0xFF}), s9}), .cpu = "3052F", .chip = "H8/3052F", .used = "0", .highest = "0x000001", .sent = "0", .left_out = "4096", .beyond_warnings = 0},
      {.name = "3052F: data past 512 KB are placed and warned of", .file = Lines({Rec('2', 0x10, {1}), Rec('2', 0x80000, {2}), s9}), .cpu = "3052F", .chip = "H8/3052F", .used = "17", .highest = "0x080000", .sent = "1", .left_out = "4095", .beyond_warnings = 1},
      // The used length is the one the 3048F's header announces: inside its flash.
      {.name = "3048F: two stray bytes past 128 KB leave the used length alone", .file = Lines({Rec('2', 0x10, {1}), Rec('2', 0x20000, {2, 3}), s9}), .cpu = "3048F", .chip = "H8/3048F", .used = "17", .highest = "0x020001", .sent = "1", .left_out = "2047", .beyond_warnings = 1},
      {.name = "a wrong checksum is warned of", .file = Lines({bad_sum, s9}), .cpu = "3052F", .chip = "H8/3052F", .used = "18", .highest = "0x000011", .sent = "1", .left_out = "4095", .beyond_warnings = 0, .checksum_warnings = 1},
      // clang-format on
  };
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, Prints) {
  const ReportCase& c = GetParam();
  TempDir tmp;
  // rfind with position 0 looks at the start of the string only. Record text has to become a file
  // first, since the program takes a path.
  const std::string file =
      c.file.rfind("S", 0) == 0 ? tmp.Write("case.mot", c.file) : kFixtures + "/" + c.file;
  const CliRun r = Cli({"--dir", tmp.path(), "image", "--cpu", c.cpu, file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "chip"), c.chip);
  EXPECT_EQ(Field(r.out, "used length"), c.used);
  EXPECT_EQ(Field(r.out, "highest address"), c.highest);
  EXPECT_EQ(Field(r.out, "blocks sent"), c.sent);
  EXPECT_EQ(Field(r.out, "blocks left out"), c.left_out);
  // No row has more than six such warnings, so the limit of ten per kind does not come into play
  // and the count equals the number of records concerned.
  EXPECT_EQ(CountOf(r.err, "beyond the"), c.beyond_warnings) << r.err;
  EXPECT_EQ(CountOf(r.err, "wrong checksum"), c.checksum_warnings) << r.err;
  // The folder starts out without a settings file, so finding one here would mean that the run had
  // created it.
  EXPECT_FALSE(Exists(tmp.File("Mon0.ini"))) << "image must not store the file name";
}

// The tests are named by index because the row names hold spaces and colons, which GoogleTest does
// not accept in a test name. The readable name still appears in failures through PrintTo.
INSTANTIATE_TEST_SUITE_P(Chips, ReportTest, ::testing::ValuesIn(ReportCases()),
                         [](const ::testing::TestParamInfo<ReportCase>& i) {
                           return "case" + std::to_string(i.index);
                         });

TEST(Report, WarningsNameTheLineAndTheFlash) {
  TempDir tmp;
  const CliRun r = Cli(
      {"--dir", tmp.path(), "image", "--cpu", "3048F", kFixtures + "/srec/sparse_s28_crlf.mot"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The record starts inside the flash and ends outside it: 0x01FFF0 + 32 = 0x020010, which is 16
  // bytes past the end at 0x020000. Reaching over the end is enough for a warning.
  EXPECT_NE(r.err.find("warning: line 4: record at 0x01FFF0 (32 bytes) reaches beyond the 128 KB "
                       "flash of the H8/3048F"),
            std::string::npos)
      << r.err;
}

// A file of many bad records warns of the first ten of each kind and counts
// the rest, so the report stays readable.
TEST(Report, WarningsStopAtTenAndCountTheRest) {
  TempDir tmp;
  std::vector<std::string> lines;
  // Each record is faulty in both ways, with a spoiled checksum and an address past 128 KB, so one
  // file exercises both limits. Thirteen records leave 13 - 10 = 3 to be counted in each closing
  // line.
  for (uint32_t i = 0; i < 13; ++i) {
    std::string bad = Rec('2', 0x20000 + 16 * i, {1, 2});
    bad.back() = bad.back() == '0' ? '1' : '0';
    lines.push_back(bad);
  }
  lines.push_back(Rec('8', 0, {}));
  const std::string file = tmp.Write("bad.mot", Lines(lines));
  const CliRun r = Cli({"--dir", tmp.path(), "image", "--cpu", "3048F", file});
  ASSERT_EQ(r.status, 0) << r.err;
  // The closing line says "with a wrong checksum", so searching for "has a wrong checksum" counts
  // the individual warnings alone. The beyond-flash phrase below keeps its closing line out in the
  // same way, by naming the 128 KB.
  EXPECT_EQ(CountOf(r.err, "has a wrong checksum"), 10) << r.err;
  EXPECT_NE(r.err.find("warning: 3 more records with a wrong checksum"), std::string::npos)
      << r.err;
  EXPECT_EQ(CountOf(r.err, "reaches beyond the 128 KB flash"), 10) << r.err;
  EXPECT_NE(r.err.find("warning: 3 more records beyond the flash"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 11:"), std::string::npos) << "the eleventh is counted, not told";
}

TEST(Report, WriterRecordsPastTheDownloadAreWarnedOf) {
  TempDir tmp;
  const std::string file = tmp.Write(
      "w.mot",
      Lines({Rec('3', 0xFFE710, {1}), Rec('3', 0xFFE710 + 8190, {2, 3, 4}), Rec('8', 0, {})}));
  const CliRun r = Cli({"--dir", tmp.path(), "image", "--writer", "3052F", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "used length"), "8192");
  EXPECT_EQ(CountOf(r.err, "not downloaded"), 1) << r.err;
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

// --cpu defaults to CPUName of Mon0.ini in the program folder.
TEST(DefaultChip, ComesFromTheSettingsFile) {
  struct Case {
    const char* ini;  // nullptr: no file
    const char* chip;
  };
  // Besides the plain values the rows vary letter case, line ends and spacing. Values with no
  // chip, 4 and -1, fall back to the H8/3048F just as a missing file does, while 259 selects the
  // chip of 3, which is its low byte: 259 - 256 = 3.
  const Case cases[] = {
      // clang-format off
      {.ini = nullptr, .chip = "H8/3048F"},
      {.ini = "[CPU]\nCPUName= 2\n", .chip = "H8/3067F"},
      {.ini = "[cpu]\r\ncpuname=3\r\n", .chip = "H8/3069F"},
      {.ini = "[CPU]\nCPUName= 1\n", .chip = "H8/3052F"},
      {.ini = "[CPU]\nCPUName= 4\n", .chip = "H8/3048F"},
      {.ini = "[CPU]\nCPUName=-1\n", .chip = "H8/3048F"},
      {.ini = "[CPU]\nCPUName= 259\n", .chip = "H8/3069F"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // A folder for each case keeps the settings file of one from being read by the next.
    TempDir tmp;
    if (c.ini) tmp.Write("Mon0.ini", c.ini);
    const CliRun r = Cli({"--dir", tmp.path(), "image", kFixtures + "/h8prog/blink.mot"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Field(r.out, "chip"), c.chip) << (c.ini ? c.ini : "no Mon0.ini");
    if (c.ini) {
      // The comparison is byte for byte, so even a change of line ends in the CR LF case would be
      // noticed.
      EXPECT_EQ(ReadFile(tmp.File("Mon0.ini")), c.ini) << "the file is only read";
    }
  }
  TempDir tmp;
  // The file names the H8/3067F, which is neither the chip on the command line nor the fallback,
  // so the expected H8/3052F can have come from --cpu alone.
  tmp.Write("Mon0.ini", "[CPU]\nCPUName= 2\n");
  const CliRun r =
      Cli({"--dir", tmp.path(), "image", "--cpu", "3052F", kFixtures + "/h8prog/blink.mot"});
  EXPECT_EQ(Field(r.out, "chip"), "H8/3052F") << "--cpu wins over the file";
}

// ---------------------------------------------------------------------------
// Failures and usage.

TEST(Failures, ALoadFailureNamesTheLastDataRecord) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::string missing = tmp.File("missing.mot");
  // The second record has no line end. The expected address is 4660 = 0x1234, that of the first
  // record, so an unterminated last line makes the load fail and does not count as the last data
  // record.
  const std::string no_lf =
      tmp.Write("nolf.mot", Rec('1', 0x1234, {1}) + "\n" + Rec('1', 0x2000, {2}));
  const Case cases[] = {
      // clang-format off
      // The last data record of the file begins at 0x70 = 112.
      {.args = {"image", kFixtures + "/srec/no_end_record.mot"}, .first_line = "Error at SetRomImage 112"},
      {.args = {"image", missing}, .first_line = "Error at SetRomImage 0"},
      {.args = {"image", no_lf}, .first_line = "Error at SetRomImage 4660"},
      {.args = {"image", kFixtures + "/srec/long_lines_s28.mot"}, .first_line = "Error at SetRomImage 0"},
      // Below the H8/3048F's base: 0xFFE710 = 16770832.
      {.args = {"image", "--writer", "3048F", StandInWriter("RAMWR52.MOT")}, .first_line = "Error at SetRamImage 16770832"},
      {.args = {"image", "--writer", "3067F", missing}, .first_line = "Error at SetRamImage67 0"},
      // clang-format on
  };
  // --out is added to each case to check that a failed load leaves no image file behind. The
  // expected first line also names the loader that failed: SetRomImage for flash, SetRamImage or
  // SetRamImage67 for a writer.
  for (const Case& c : cases) {
    std::vector<std::string> args{"--dir", tmp.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string out = tmp.File("out.bin");
    args.insert(args.end(), {"--out", out});
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 65) << c.first_line;
    // Only the first line is compared in full, because it carries the loader and the address; the
    // wording of the reason on the next line is left open.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line) << r.err;
    EXPECT_NE(r.err.find('\n'), r.err.size() - 1) << "a second line gives the reason";
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists(out)) << "no image is written for a failed load";
  }
}

// Bad usage of every verb, and of none: exit 64 and two lines, the reason
// and where the help is, so the reason stays on the screen.
TEST(Failures, BadUsageExits64WithItsReasonAndWhereTheHelpIs) {
  TempDir tmp;
  const std::string f = kFixtures + "/h8prog/blink.mot";
  struct Case {
    std::vector<std::string> args;
    const char* reason;  // a part of the first line
    const char* see;     // the second line
  };
  // In the rows that end in --cpu or --out the option is the last word, so there is nothing after
  // it that could be taken for its value.
  const Case cases[] = {
      {{"image"}, "FILE", "see 'kakikomi-cli image --help'"},
      {{"image", "--cpu", "3099F", f}, "3099F", "see 'kakikomi-cli image --help'"},
      {{"image", "--cpu"}, "--cpu", "see 'kakikomi-cli image --help'"},
      {{"image", f, f}, "", "see 'kakikomi-cli image --help'"},
      {{"image", "--frobnicate", f}, "--frobnicate", "see 'kakikomi-cli image --help'"},
      {{"image", "--writer", "3069F", f}, "", "see 'kakikomi-cli image --help'"},
      {{"image", "--writer", "3052F", "--cpu", "3052F", f}, "", "see 'kakikomi-cli image --help'"},
      {{"image", f, "--out"}, "--out", "see 'kakikomi-cli image --help'"},
      {{"image", f, "--out="}, "", "see 'kakikomi-cli image --help'"},
      {{"image", "--cpu", "3048F", "--cpu", "3052F", f},
       "--cpu",
       "see 'kakikomi-cli image --help'"},
      {{"write", "--frobnicate", f}, "--frobnicate", "see 'kakikomi-cli write --help'"},
      {{"write", "--cpu", "3052F", "--clock", "30", f},
       "--clock 30: ｸﾛｯｸは10～25MHzにしてください。",
       "see 'kakikomi-cli write --help'"},
      // Nothing named and nothing stored: no file to write.
      {{"write", "--cpu", "3052F"}, "no file given", "see 'kakikomi-cli write --help'"},
      {{"ports", "--frobnicate"}, "--frobnicate", "see 'kakikomi-cli ports --help'"},
      {{"frobnicate"}, "unknown verb 'frobnicate'", "see 'kakikomi-cli --help'"},
      {{"--frobnicate"}, "--frobnicate", "see 'kakikomi-cli --help'"},
  };
  for (const Case& c : cases) {
    // Adds the argument list to each failure in this round of the loop, since the line number
    // alone would not tell which row failed.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The row that names no file relies on this folder too: with no settings stored in it, the
    // write verb has no earlier file to fall back on.
    std::vector<std::string> args{"--dir", tmp.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 64);
    const std::size_t first_end = r.err.find('\n');
    // The search must have succeeded before first_end is used: npos + 1 wraps to 0, and the
    // second-line check would then compare the whole text.
    ASSERT_NE(first_end, std::string::npos) << r.err;
    const std::string first = r.err.substr(0, first_end);
    EXPECT_NE(first.find(c.reason), std::string::npos) << r.err;
    // Compares everything after the first line, so a third line or a full usage text would fail
    // the test.
    EXPECT_EQ(r.err.substr(first_end + 1), std::string(c.see) + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// The message names the system's reason, whether the open or the writing
// fails.
TEST(Failures, AnOutFileThatCannotBeWritten) {
  TempDir tmp;
  struct Case {
    std::string out;
    int err;
  };
  // The first path fails when it is opened, because its folder does not exist. /dev/full can be
  // opened but refuses written data with ENOSPC, so it reaches the failure that comes later. Both
  // must end with the same status and the same form of message.
  for (const Case& c :
       {Case{tmp.File("no/such/folder/x.bin"), ENOENT}, Case{"/dev/full", ENOSPC}}) {
    const CliRun r =
        Cli({"--dir", tmp.path(), "image", kFixtures + "/h8prog/blink.mot", "--out", c.out});
    EXPECT_EQ(r.status, 73) << r.err;
    EXPECT_NE(r.err.find("cannot write " + c.out + ": " + std::strerror(c.err)), std::string::npos)
        << r.err;
  }
}

// Running out of memory ends with a message and exit 70, never an abort.
// A million one-byte records take the notes the loader keeps past what a
// 20 MB address space holds; the program itself starts in less than half.
TEST(Failures, OutOfMemoryEndsWithExit70) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a capped address space";
#endif
  TempDir tmp;
  std::string text;
  // The mask keeps the address within the 16 bits of an S1 record, so the addresses repeat every
  // 65536 records and the image stays at 64 KB. It is the number of records that uses up the
  // memory, not the size of the data.
  for (uint32_t i = 0; i < (1u << 20); ++i) text += Rec('1', i & 0xFFFF, {1}) + "\n";
  text += Rec('9', 0, {}) + "\n";
  const std::string file = tmp.Write("many.mot", text);
  text.clear();
  // 20u << 20 is 20971520 bytes. Spread over 1048576 records that leaves 20 bytes for each, before
  // the program itself has taken its share.
  const CliRun r = Cli({"--dir", tmp.path(), "image", "--cpu", "3052F", file}, 20u << 20);
  // An abort would end the child by a signal and show up as -1, so this check tells an orderly
  // exit from a crash.
  EXPECT_EQ(r.status, 70) << r.err;
  EXPECT_NE(r.err.find("kakikomi-cli: out of memory"), std::string::npos) << r.err;
}

TEST(Help, OnTheProgramAndTheVerb) {
  // Help goes to stdout with status 0 and leaves stderr empty, whereas bad usage does the reverse.
  // No file is given to the image verb here, so the help request must take effect before the
  // missing FILE is complained of.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"image", "--help"},
        std::vector<std::string>{"image", "-h"}}) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
    EXPECT_NE(r.out.find("usage: kakikomi-cli"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const CliRun r = Cli({"image", "--help"});
  for (const char* part : {"--cpu", "--writer", "--out", "3048F", "3069F"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
}

// ---------------------------------------------------------------------------
// One rule for the command line of both verbs, and of the program before them.

struct LineCase {
  // Also becomes the name of the test once its spaces are underscores, so it must be unique and
  // otherwise hold only letters and digits.
  const char* name;
  std::vector<std::string> args;  // "{dir}" is a fresh program folder, "{file}" a fixture
  int status;
  std::string first_err;  // the first line on stderr; "" for none
  std::string out;        // a part of stdout; "" for none at all
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

std::vector<LineCase> LineCases() {
  // The folder does not exist, so opening the port fails and a write ends with status 69 without
  // any hardware. Getting that far shows that the options before it were accepted.
  const std::string tty = "/nonexistent/ttyKAKIKOMI";
  const std::string no_port = "kakikomi-cli: ブート・モードにしてリセット・スタートしてください。";
  return {
      // Both spellings of a value, on both verbs; a write that got its
      // options far enough fails at the port it was given.
      {"image spaced",
       {"--dir", "{dir}", "image", "--cpu", "3052F", "{file}"},
       0,
       "",
       "chip: H8/3052F"},
      {"image joined", {"--dir={dir}", "image", "--cpu=3052F", "{file}"}, 0, "", "chip: H8/3052F"},
      {"write spaced",
       {"write", "--dir", "{dir}", "--cpu", "3048F", "--port", tty, "{file}"},
       69,
       no_port,
       ""},
      {"write joined",
       {"write", "--dir={dir}", "--cpu=3048F", "--port=" + tty, "{file}"},
       69,
       no_port,
       ""},
      // A single-value option given twice.
      {"image repeated",
       {"--dir", "{dir}", "image", "--cpu", "3048F", "--cpu=3052F", "{file}"},
       64,
       "kakikomi-cli image: --cpu given more than once",
       ""},
      {"write repeated",
       {"--dir", "{dir}", "write", "--cpu", "3048F", "--cpu=3052F", "{file}"},
       64,
       "kakikomi-cli write: --cpu given more than once",
       ""},
      {"dir before and after",
       {"--dir", "{dir}", "image", "--dir", "{dir}", "{file}"},
       64,
       "kakikomi-cli image: --dir given more than once",
       ""},
      // Unknown options, also one that begins as a known one does.
      {"image glued",
       {"--dir", "{dir}", "image", "--cpufoo", "{file}"},
       64,
       "kakikomi-cli image: unknown option '--cpufoo'",
       ""},
      {"write glued",
       {"--dir", "{dir}", "write", "--cpufoo", "{file}"},
       64,
       "kakikomi-cli write: unknown option '--cpufoo'",
       ""},
      {"before the verb",
       {"--dir", "{dir}", "--cpu", "3048F", "image", "{file}"},
       64,
       "kakikomi-cli: unknown option '--cpu'",
       ""},
      {"unknown verb",
       {"--dir", "{dir}", "frobnicate"},
       64,
       "kakikomi-cli: unknown verb 'frobnicate'",
       ""},
      // A value that is not there.
      {"empty joined",
       {"--dir", "{dir}", "write", "--port=", "{file}"},
       64,
       "kakikomi-cli write: --port needs a value",
       ""},
      {"option for value",
       {"--dir", "{dir}", "image", "--out", "--cpu", "3048F", "{file}"},
       64,
       "kakikomi-cli image: --out needs a value",
       ""},
      {"dir without value",
       {"--dir=", "image", "{file}"},
       64,
       "kakikomi-cli: --dir needs a value",
       ""},
      {"two files",
       {"--dir", "{dir}", "write", "{file}", "{file}"},
       64,
       "kakikomi-cli write: unexpected argument '{file}'",
       ""},
      // Help and version print on stdout and end there.
      {"version", {"--version"}, 0, "", std::string("kakikomi-cli ") + KAKIKOMI_VERSION + "\n"},
      {"write help", {"write", "-q", "-h"}, 0, "", "usage: kakikomi-cli write [OPTIONS] [FILE]"},
      {"image help",
       {"--dir", "{dir}", "image", "--help"},
       0,
       "",
       "usage: kakikomi-cli image [OPTIONS] FILE"},
  };
}

class LineTest : public ::testing::TestWithParam<LineCase> {};

// Works on its own copy of the text and returns it. After a replacement the search resumes behind
// the inserted value, so a value that contained its own key could not make the loop run forever.
// With dir "/tmp/a", "--dir={dir}" is matched at 6, becomes "--dir=/tmp/a", and the search goes on
// at 12.
std::string Fill(std::string text, const std::string& dir, const std::string& file) {
  for (auto [key, value] :
       {std::pair{std::string("{dir}"), dir}, std::pair{std::string("{file}"), file}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return text;
}

TEST_P(LineTest, OneRule) {
  const LineCase& c = GetParam();
  TempDir tmp;
  const std::string file = kFixtures + "/h8prog/blink.mot";
  std::vector<std::string> args;
  // The expected error line goes through the same Fill with the same folder and file, so a path
  // quoted in a message matches the one that was passed.
  for (const std::string& a : c.args) args.push_back(Fill(a, tmp.path(), file));
  const CliRun r = Cli(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // If stderr has no newline, find gives npos and substr returns the whole text, so a silent run
  // compares as an empty first line.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), Fill(c.first_err, tmp.path(), file)) << r.err;
  if (c.status == 64) {
    // Only where the help is follows the reason, for the program or the verb
    // that refused.
    const std::string who = c.first_err.substr(0, c.first_err.find(':'));
    // The text before the first colon names the refuser. "kakikomi-cli image: --cpu given more
    // than once" gives "kakikomi-cli image" and so expects "see 'kakikomi-cli image --help'",
    // while an unknown verb gives just "kakikomi-cli" and points to the program's help.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "see '" + who + " --help'\n");
  }
  // A search for an empty text succeeds whatever was printed, so rows that expect no output need
  // this exact comparison.
  if (c.out.empty()) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  if (c.status == 69) {
    // The path repeats the one set in LineCases, and the chip below repeats the --cpu of the two
    // rows with status 69; they have to be changed together.
    EXPECT_NE(r.err.find("/nonexistent/ttyKAKIKOMI"), std::string::npos) << "--port was read";
    EXPECT_NE(r.err.find("the H8/3048F"), std::string::npos) << "--cpu was read";
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, LineTest, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase>& i) {
                           // GoogleTest accepts letters, digits and underscores in a test name, so
                           // "image spaced" becomes "image_spaced".
                           std::string name = i.param.name;
                           for (char& ch : name) ch = ch == ' ' ? '_' : ch;
                           return name;
                         });

// --dir after the verb is the program folder as it is before it.
TEST(CommandLine, DirAfterTheVerbNamesTheProgramFolder) {
  TempDir tmp;
  // CPUName 2 selects the H8/3067F, which is not the fallback chip, so seeing it in the report
  // proves that this folder's file was read. Both spellings of --dir are tried.
  tmp.Write("Mon0.ini", "[CPU]\nCPUName= 2\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"image", kFixtures + "/h8prog/blink.mot", "--dir", tmp.path()},
        std::vector<std::string>{"image", "--dir=" + tmp.path(),
                                 kFixtures + "/h8prog/blink.mot"}}) {
    const CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Field(r.out, "chip"), "H8/3067F") << ::testing::PrintToString(args);
  }
}

}  // namespace

namespace {

// --json: a line a warning, then the result, each one JSON object; a load
// that fails gives an error object; the text reports stay off stdout.
TEST(Json, WarningsThenTheResultEachOnALine) {
  TempDir tmp;
  const CliRun r = Cli({"--dir", tmp.path(), "image", "--cpu", "3048F", "--json",
                        kFixtures + "/srec/sparse_s28_crlf.mot"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Guards the access to the first and the last line below, and makes sure that they are two
  // different lines: at least one warning and the result.
  ASSERT_GE(lines.size(), 2u) << r.out;
  // Checks the beginning of the line only, so later members of the object are left open. The
  // address member is decimal and the message hexadecimal: 131056 is 0x01FFF0.
  EXPECT_EQ(lines[0].rfind(R"({"event":"warning","kind":"beyond_flash","line":4,"address":131056,)"
                           R"("bytes":32,"message":"record at 0x01FFF0 (32 bytes) reaches beyond)",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines.back().rfind(R"({"event":"image","chip":"H8/3048F","used_length":)", 0), 0u)
      << lines.back();
  EXPECT_EQ(r.out.find("chip: "), std::string::npos) << "the text report is not printed";
  // stderr keeps its words for a person watching.
  EXPECT_NE(r.err.find("warning: line 4:"), std::string::npos) << r.err;

  const CliRun w = Cli(
      {"--dir", tmp.path(), "image", "--writer", "3052F", "--json", StandInWriter("RAMWR52.MOT")});
  ASSERT_EQ(w.status, 0) << w.err;
  // A writer image reports "writer" and "base" where a flash image reports "chip". The base
  // 16770832 is 0xFFE710.
  EXPECT_EQ(
      w.out.rfind(R"({"event":"image","writer":"H8/3052F","base":16770832,"used_length":)", 0), 0u)
      << w.out;

  const CliRun bad = Cli({"--dir", tmp.path(), "image", "--json", tmp.File("missing.mot")});
  EXPECT_EQ(bad.status, 65);
  EXPECT_EQ(bad.out.rfind(R"({"event":"error","loader":"SetRomImage","address":0,"reason":")", 0),
            0u)
      << bad.out;
  // Exactly one newline means that the error object is the whole of stdout, with no result object
  // after it.
  EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 1) << bad.out;
}

}  // namespace
