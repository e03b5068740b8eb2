// Who holds a device, read from the running system's /proc.
#include "serial/port_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kakikomi {
namespace {

// Children that open the terminal, under another name than this process's,
// and wait until they are ended.
TEST(PortHolders, FindsAnotherProcessHoldingATerminalButNotThisOne) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const int mine = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(mine, 0);
  EXPECT_TRUE(FindPortHolders(slave).empty()) << DescribeHolders(FindPortHolders(slave));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_NAME, "holder-test");
    ::close(mine);
    ::close(master);
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  const std::vector<PortHolder> holders = FindPortHolders(slave);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(holders.size(), 1u) << DescribeHolders(holders);
  EXPECT_EQ(holders[0].pid, child);
  EXPECT_EQ(holders[0].command, "holder-test");
  EXPECT_EQ(DescribeHolders(holders), "pid " + std::to_string(child) + " (holder-test)");
  EXPECT_TRUE(FindPortHolders(slave).empty());
  EXPECT_TRUE(FindPortHolders("/nonexistent/ttyUSB9").empty());

  // A process with the master side too is the far end of the line (a
  // simulated board), not a rival.
  const pid_t board = ::fork();
  if (board == 0) {
    ::close(mine);
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  const std::vector<PortHolder> with_board = FindPortHolders(slave);
  ::kill(board, SIGKILL);
  ::waitpid(board, nullptr, 0);
  EXPECT_TRUE(with_board.empty()) << DescribeHolders(with_board);
  ::close(mine);
  ::close(master);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace kakikomi
