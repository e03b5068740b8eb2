// kakikomi-cli write with a flash file it must refuse before the board is
// talked to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "tests/cli_write/in_process_write.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

// A FIFO with no writer would block an open, or a read of its first bytes,
// for ever. The write runs in a child with an alarm, so a write that waits
// fails the test instead of stopping the suite.
TEST(RefusedFile, AFifoIsRefusedWithoutWaiting) {
  kakikomi::test::TempDir dir("fifo");
  const std::string fifo = dir.File("pipe.mot");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);
    const test_support::CliRun r = test_support::WriteInProcess(Chip::H8_3052F, fifo, {"--quiet"});
    const bool told = r.err.find(fifo + " is not a regular file") != std::string::npos;
    ::_exit(r.status == kExitDataErr && told && r.opens == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the write did not end (signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// What the loader finds wrong with the records: a damaged record refuses
// the file before the port is opened, unless --ignore-checksums takes it;
// what it takes but the user should hear of is a warning on stderr.
TEST(RefusedFile, DamagedRecordsAreRefusedOrTold) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> options;
    int status;
    const char* told;  // on stderr
  };
  const std::string s9 = "S9030000FC\n";
  const std::string good = "S1130000000102030405060708090A0B0C0D0E0F74\n";
  const std::string bad = "S1130000000102030405060708090A0B0C0D0E0F00\n";
  const Case cases[] = {
      {"a wrong checksum is refused",
       "",
       {},
       kExitDataErr,
       "line 1: the record's checksum is 0x00, its bytes call for 0x74"},
      {"a wrong checksum taken",
       "",
       {"--ignore-checksums"},
       0,
       "warning: line 1: record at 0x000000 has a wrong checksum"},
      {"a line not beginning with S is refused",
       "",
       {},
       kExitDataErr,
       "line 1: the line begins with 'Q'"},
      {"a joined file is told",
       "",
       {},
       0,
       "warning: line 3: 3 lines after the end record (two files joined?); not written"},
      {"an S5 count that disagrees is told",
       "",
       {},
       0,
       "warning: line 2: the S5 record counts 2 data records, the file holds 1 before it"},
  };
  const std::string texts[] = {bad + s9, bad + s9, "Q" + good.substr(1) + s9,
                               good + s9 + "S00600006864720F\n" + good + s9,
                               good + "S5030002FA\n" + s9};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    kakikomi::test::TempDir dir("records");
    const std::string file = dir.Write("prog.mot", texts[i]);
    std::vector<std::string> options{"--quiet"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const test_support::CliRun r = test_support::WriteInProcess(Chip::H8_3052F, file, options);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << c.name << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.opens, 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace kakikomi::cli
