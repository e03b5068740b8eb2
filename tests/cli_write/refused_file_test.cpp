// kakikomi-cli write with a flash file it must refuse before the board is
// talked to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace kakikomi::cli
