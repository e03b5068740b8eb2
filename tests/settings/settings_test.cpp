/*
 * Checks the settings file at two levels: the ini functions that work on text in memory, and the
 * Settings class that applies the same rules to a file on disk. The read tests fix what a lookup
 * gives for hand-written, missing, empty and overlong values. The write tests compare whole files
 * byte for byte, so a change to an unrelated line, blank or line end fails them. The POSIX part
 * then looks at the replacing of the file itself: inode, mode, failure messages and permissions.
 * Tests that touch the disk make a TempDir of their own, so they share no files and may run in any
 * order.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::TempDir;

// Binary mode keeps the line ends exactly as given, which the byte comparisons rely on. An
// existing file is cut to nothing first, and the stream is a temporary that closes at the end of
// the statement, so the text is on file before the next read or write.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using test::Entries;
using test::ReadFile;

// ---------------------------------------------------------------------------
// Reads.

const char kHandWritten[] =
    "; kakikomi settings, edited by hand\r\n"
    "\r\n"
    "[COM]\r\n"
    "COMPORT = 1\r\n"
    "  BAUDRATE=4   \r\n"
    "Colour=blue\r\n"
    "\r\n"
    "[file]\r\n"
    "flashfilename =  /home/u/old file.mot  \r\n"
    "Extra=keep me\r\n"
    "# a comment = with an equals sign\r\n"
    "\r\n"
    "[ CPU ]\r\n"
    ";CPUName=3\r\n"
    "CPUName=2\r\n"
    "Clk69=\r\n"
    "Quoted=\"  two blanks  \"\r\n"
    "NotANumber=abc\r\n"
    "Negative= -12\r\n"
    "\r\n"
    "[COM]\r\n"
    "XFLOW=1\r\n";

TEST(Read, PrivateProfileRules) {
  TempDir tmp;
  Settings s(tmp.File("Mon0.ini"));
  WriteFile(s.IniPath, kHandWritten);
  struct Case {
    const char* section;
    const char* key;
    const char* text;  // ReadIniString
    int32_t number;    // ReadIniInt with default 77
  };
  const Case cases[] = {
      // clang-format off
      {.section = "CPU", .key = "CPUName", .text = "2", .number = 2},  // hand-written, no blank; the commented-out one is not it
      {.section = "cpu", .key = "cpuname", .text = "2", .number = 2},  // names match in any case
      {.section = "COM", .key = "COMPORT", .text = "1", .number = 1},  // blanks around '='
      {.section = "COM", .key = "BAUDRATE", .text = "4", .number = 4},  // leading blanks of the line, trailing of the value
      {.section = "File", .key = "FLASHFileName", .text = "/home/u/old file.mot", .number = 0},
      {.section = "CPU", .key = "Clk69", .text = "", .number = 77},  // empty: the empty text; the default for a number
      {.section = "CPU", .key = "Quoted", .text = "  two blanks  ", .number = 0},
      {.section = "CPU", .key = "NotANumber", .text = "abc", .number = 0},
      {.section = "CPU", .key = "Negative", .text = "-12", .number = -12},
      {.section = "CPU", .key = "Missing", .text = "???", .number = 77},
      {.section = "Nowhere", .key = "CPUName", .text = "???", .number = 77},
      // Only the first section of a name is read.
      {.section = "COM", .key = "XFLOW", .text = "???", .number = 77},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.ReadIniString(c.section, c.key), c.text) << c.section << "/" << c.key;
    EXPECT_EQ(s.ReadIniInt(c.section, c.key, 77), c.number) << c.section << "/" << c.key;
  }
}

// NumberText puts a blank before a number that is not negative and none before a minus sign: 2500
// becomes " 2500", -1 stays "-1". Both spellings must parse to the same number, since a user may
// type the value without the blank.
TEST(Read, ProgramsOwnNumberFormatReadsLikeAHandWrittenOne) {
  for (long long v : {0LL, 2LL, 2500LL, -1LL, -32768LL}) {
    const std::string stored = NumberText(v);
    EXPECT_EQ(stored, v < 0 ? std::to_string(v) : " " + std::to_string(v));
    std::string value;
    const std::string text = "[CPU]\nCPUName=" + stored + "\n";
    // An assertion that stops the test, because value holds nothing worth parsing when the lookup
    // fails.
    ASSERT_TRUE(ini::Lookup(text, "CPU", "CPUName", &value));
    EXPECT_EQ(ini::ParseInt(value), v);
    EXPECT_EQ(ini::ParseInt(std::to_string(v)), v);
  }
}

TEST(Read, AbsentFileGivesDefaults) {
  TempDir tmp;
  Settings s(tmp.File("Mon0.ini"));
  EXPECT_EQ(s.ReadIniString("File", "FLASHFileName"), "???");
  EXPECT_EQ(s.ReadIniInt("COM", "BAUDRATE", 3), 3);
  EXPECT_EQ(s.ReadIniInt("CPU", "Clk69", 2500), 2500);
  EXPECT_TRUE(Entries(tmp.path()).empty()) << "a read must not make the file";
}

TEST(Read, LongTextsAreCutTo2599Bytes) {
  TempDir tmp;
  Settings s(tmp.File("Mon0.ini"));
  for (std::size_t n :
       {std::size_t{2598}, std::size_t{2599}, std::size_t{2600}, std::size_t{4000}}) {
    std::string value;
    // The letters cycle with the position, so a text cut at its front instead of its end would not
    // match, as it would if all bytes were the same.
    for (std::size_t i = 0; i < n; ++i) value.push_back(static_cast<char>('a' + i % 26));
    WriteFile(s.IniPath, "[File]\nFLASHFileName=" + value + "\n");
    const std::string got = s.ReadIniString("File", "FLASHFileName");
    EXPECT_EQ(got, value.substr(0, std::min(n, kIniStringLimit))) << n;
  }
}

// ---------------------------------------------------------------------------
// Writes: one line changes, every other byte stays.

struct StoreCase {
  const char* name;
  // The whole file before the write; empty means that no file is made, so the write has to create
  // it.
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  // The whole file expected afterwards, not just the changed line.
  std::string after;
};

std::vector<StoreCase> StoreCases() {
  const std::string hw = kHandWritten;
  // Works on a fresh copy of the hand-written file and swaps the first match only, so the text
  // searched for must single out its line. "CPUName=2\r\n" does, as the commented-out line above
  // it has a 3.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = hw;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // An added line takes the line end the file already uses, and LF when there is no file yet. In
  // the last case the first [COM] has no B, so B=9 is added after A=1 and the B=2 of the second
  // [COM] stays, in keeping with reads that stop at the first section of a name.
  return {
      // clang-format off
      {.name = "the key's own line changes, spelling of the key kept", .before = hw, .section = "File", .key = "FLASHFileName", .value = "/new path.mot", .after = replace("flashfilename =  /home/u/old file.mot  \r\n", "flashfilename =/new path.mot\r\n")},
      {.name = "a hand-written number takes the program's format", .before = hw, .section = "CPU", .key = "CPUName", .value = " 1", .after = replace("CPUName=2\r\n", "CPUName= 1\r\n")},
      {.name = "an empty value", .before = hw, .section = "CPU", .key = "Clk69", .value = " 2500", .after = replace("Clk69=\r\n", "Clk69= 2500\r\n")},
      {.name = "a new key goes after its section's last line, before the blank line", .before = hw, .section = "COM", .key = "STOPBIT", .value = " 0", .after = replace("Colour=blue\r\n", "Colour=blue\r\nSTOPBIT= 0\r\n")},
      {.name = "a new section goes to the end, with the file's line ends", .before = hw, .section = "Extra", .key = "Key", .value = "v", .after = hw + "[Extra]\r\nKey=v\r\n"},
      {.name = "no file: the first write makes it", .before = "", .section = "CPU", .key = "CPUName", .value = " 1", .after = "[CPU]\nCPUName= 1\n"},
      {.name = "LF files get LF lines", .before = "[CPU]\nCPUName= 0\n", .section = "CPU", .key = "Clk69", .value = " 2000", .after = "[CPU]\nCPUName= 0\nClk69= 2000\n"},
      {.name = "a last line without a line end", .before = "[CPU]\r\nCPUName= 0", .section = "CPU", .key = "Clk69", .value = " 2000", .after = "[CPU]\r\nCPUName= 0\r\nClk69= 2000\r\n"},
      // Found by the fuzz target: the key was glued to the CR and lost.
      {.name = "a last line ending in a bare CR", .before = "[CPU]\r\nCPUName= 0\r", .section = "CPU", .key = "Clk69", .value = " 2000", .after = "[CPU]\r\nCPUName= 0\r\r\nClk69= 2000\r\n"},
      {.name = "a new section after a last line without a line end", .before = "[CPU]\nCPUName= 0", .section = "File", .key = "FLASHFileName", .value = "a.mot", .after = "[CPU]\nCPUName= 0\n[File]\nFLASHFileName=a.mot\n"},
      // A line break would split the line and plant a second key.
      {.name = "line breaks in a value are dropped", .before = "[File]\nFLASHFileName=x\n", .section = "File", .key = "FLASHFileName", .value = "a.mot\r\n[CPU]\nCPUName=3", .after = "[File]\nFLASHFileName=a.mot[CPU]CPUName=3\n"},
      {.name = "only the first section of a name is written", .before = "[COM]\nA=1\n[CPU]\n[COM]\nB=2\n", .section = "COM", .key = "B", .value = "9", .after = "[COM]\nA=1\nB=9\n[CPU]\n[COM]\nB=2\n"},
      // clang-format on
  };
}

class StoreTest : public ::testing::TestWithParam<StoreCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoreCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

TEST_P(StoreTest, ChangesOneLineOnly) {
  const StoreCase& c = GetParam();
  EXPECT_EQ(ini::Store(c.before, c.section, c.key, c.value), c.after);

  // The same through the file, byte for byte.
  TempDir tmp;
  Settings s(tmp.File("Mon0.ini"));
  if (!c.before.empty()) WriteFile(s.IniPath, c.before);
  s.WriteIniString(c.section, c.key, c.value);
  EXPECT_EQ(ReadFile(s.IniPath), c.after);
  // Works out what a read should give back from the value written: line breaks go, as the write
  // drops them, then the blanks at both ends, as the read trims them. " 2500" becomes "2500", and
  // "a.mot\r\n[CPU]\nCPUName=3" becomes "a.mot[CPU]CPUName=3".
  std::string expected = c.value;
  std::erase(expected, '\r');
  std::erase(expected, '\n');
  std::size_t b = expected.find_first_not_of(' ');
  std::size_t e = expected.find_last_not_of(' ');
  // A value of blanks only has no first non-blank, and substr would throw at npos, so it is taken
  // as empty.
  expected = b == std::string::npos ? "" : expected.substr(b, e - b + 1);
  EXPECT_EQ(s.ReadIniString(c.section, c.key), expected);
}

INSTANTIATE_TEST_SUITE_P(Write, StoreTest, ::testing::ValuesIn(StoreCases()),
                         [](const ::testing::TestParamInfo<StoreCase>& i) {
                           // The case's own name has blanks and punctuation, which GoogleTest does
                           // not allow in a test name, so the index is used. Inserting a case
                           // renumbers those after it.
                           return "case" + std::to_string(i.index);
                         });

TEST(Write, EveryKeyOfTheProgramRoundTrips) {
  TempDir tmp;
  Settings s(tmp.File("Mon0.ini"));
  WriteFile(s.IniPath, kHandWritten);
  struct Key {
    const char* section;
    const char* key;
    long long value;
  };
  const Key keys[] = {
      // clang-format off
      {.section = "COM", .key = "COMPORT", .value = 2},
      {.section = "COM", .key = "BAUDRATE", .value = 5},
      {.section = "COM", .key = "DATASIZE", .value = 1},
      {.section = "COM", .key = "STOPBIT", .value = 0},
      {.section = "COM", .key = "PARITY", .value = 2},
      {.section = "COM", .key = "XFLOW", .value = 1},
      {.section = "COM", .key = "RxCRLF", .value = 0},
      {.section = "COM", .key = "TxCRLF", .value = 1},
      {.section = "COM", .key = "hCommDev", .value = 7},
      {.section = "CPU", .key = "CPUName", .value = 3},
      {.section = "CPU", .key = "Clk69", .value = 1843},
      // clang-format on
  };
  // All keys are written before any is read back, so a write that spoils an earlier key is caught.
  // Each call rewrites the file that the one before it left.
  for (const Key& k : keys) s.WriteIniString(k.section, k.key, NumberText(k.value));
  s.WriteIniString("File", "FLASHFileName", "/home/u/prog.mot");
  for (const Key& k : keys) {
    // No key is given -99, so a lost key cannot pass as a stored one.
    EXPECT_EQ(s.ReadIniInt(k.section, k.key, -99), k.value) << k.key;
    EXPECT_EQ(s.ReadIniString(k.section, k.key), std::to_string(k.value)) << k.key;
  }
  EXPECT_EQ(s.ReadIniString("File", "FLASHFileName"), "/home/u/prog.mot");
  // The lines the program does not know are all still there.
  const std::string now = ReadFile(s.IniPath);
  // The last entry is the second [COM] section. XFLOW was written above, but into the first [COM],
  // which had no such key, so this later line must be untouched.
  for (const char* line : {"; kakikomi settings, edited by hand\r\n", "Colour=blue\r\n",
                           "Extra=keep me\r\n", "# a comment = with an equals sign\r\n",
                           "Quoted=\"  two blanks  \"\r\n", "[COM]\r\nXFLOW=1\r\n"}) {
    EXPECT_NE(now.find(line), std::string::npos) << line;
  }
}

// Modes, owners, descriptors and users are POSIX's; the Windows forms of
// these checks are in settings_win32_test.cpp.
#ifndef _WIN32

// ---------------------------------------------------------------------------
// The replace is atomic: a new file is renamed over the old one.

TEST(Write, ReplacesTheFileByRename) {
  TempDir tmp;
  Settings s(tmp.File("Mon0.ini"));
  WriteFile(s.IniPath, "[CPU]\nCPUName= 0\n");
  ::chmod(s.IniPath.c_str(), 0600);
  // A reader that holds the old file open sees the old file whole, never a
  // truncated or half-written one.
  const int old_fd = ::open(s.IniPath.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(old_fd, &before), 0);

  // The old file is still open here, so its inode stays in use and its number cannot be given to
  // the new file. That makes the comparison of inode numbers below reliable: equal numbers would
  // mean the file was rewritten in place.
  s.WriteIniString("CPU", "CPUName", " 2");

  // pread starts at offset 0 whatever the descriptor's position, and the zeroed buffer is one byte
  // longer than what is read.
  char buf[64] = {};
  const ssize_t n = ::pread(old_fd, buf, sizeof buf - 1, 0);
  ::close(old_fd);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "[CPU]\nCPUName= 0\n");
  struct stat after {};
  ASSERT_EQ(::stat(s.IniPath.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u) << "the file's mode is kept";
  EXPECT_EQ(ReadFile(s.IniPath), "[CPU]\nCPUName= 2\n");
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"Mon0.ini"})
      << "nothing left beside but the lock";
}

// A failed write changes nothing, and tells why in the system's words; the
// dialogues that called it go on as before.
TEST(Write, AFailedWriteLeavesNothingAndTellsWhy) {
  TempDir tmp;
  // The settings path names a folder.
  const std::string folder = tmp.File("Mon0.ini");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  Settings s(folder);
  std::vector<std::string> told;
  // The callback holds a reference to told, so the vector must outlive the writes. Both Settings
  // objects below report into it, hence the clear between them.
  s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
  EXPECT_FALSE(s.WriteIniString("CPU", "CPUName", " 1"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"Mon0.ini"});
  EXPECT_EQ(s.ReadIniInt("CPU", "CPUName", 0), 0);
  // Comparing the whole vector also proves that one failed write reports once, not once per step.
  EXPECT_EQ(told, std::vector<std::string>{folder + " is a folder, not a regular file"});

  // The folder of the settings path does not exist.
  Settings nowhere(tmp.File("missing/Mon0.ini"));
  told.clear();
  nowhere.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
  EXPECT_FALSE(nowhere.WriteIniString("CPU", "CPUName", " 1"));
  EXPECT_EQ(nowhere.ReadIniString("CPU", "CPUName"), "???");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(tmp.File("missing/Mon0.ini")), std::string::npos) << told[0];
  EXPECT_NE(told[0].find(std::strerror(ENOENT)), std::string::npos) << told[0];
}

// A file that exists but cannot be read must not be replaced by a file of one
// key: that would lose every other setting.
TEST(Write, AnUnreadableFileIsNotReplaced) {
  // The folder is opened to all users so that the unprivileged child could rename a new file into
  // place. The folder's permissions therefore cannot be what keeps the old file.
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0777);
  const std::string path = tmp.File("Mon0.ini");
  WriteFile(path, "[CPU]\nCPUName= 2\nOther=keep\n");
  ::chmod(path.c_str(), 0000);
  // Root reads every file, so the write runs as an unprivileged user then.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group must go first: once the user is no longer root, setgid would be refused. The child
    // leaves through _exit so that it neither runs the destructor of its copy of tmp nor carries
    // on with the parent's tests.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (::access(path.c_str(), R_OK) == 0) ::_exit(4);  // cannot make it unreadable here
    Settings(path).WriteIniString("CPU", "Clk69", " 2000");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 3 means the child could not change user, 4 that it could still read the file. Either
  // way the condition under test never arose, so the test is skipped rather than passed.
  if (WEXITSTATUS(status) == 4 || WEXITSTATUS(status) == 3) {
    GTEST_SKIP() << "cannot make a file unreadable for this user";
  }
  ::chmod(path.c_str(), 0600);
  // The child exits with 0 whatever the write returned, so the verdict rests on these bytes. The
  // mode had to be restored first, or a parent that is not root could not read them.
  EXPECT_EQ(ReadFile(path), "[CPU]\nCPUName= 2\nOther=keep\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace kakikomi
