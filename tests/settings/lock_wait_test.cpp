// The settings lock another writer holds is waited for at most 10 s, in
// virtual time here; then the write stores nothing and says who holds the
// lock. The lock file goes with the write that made it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::Entries;
using test::ReadFile;
using test::TempDir;

const char kOld[] = "[COM]\nCOMPORT= 1\n[CPU]\nCPUName= 2\n";

// The lock as another writer holds it.
int HoldLock(const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(LockWait, ALockHeldOnEndsTheWriteAfterTenSecondsNamingItsHolder) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  const int holder = HoldLock(ini + ".lock");
  ASSERT_GE(holder, 0);
  Settings s(ini);
  int waited = 0;
  s.LockPause = [&waited](int ms) {
    waited += ms;
    return true;
  };
  std::vector<std::string> told;
  s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
  EXPECT_FALSE(s.WriteIniString("CPU", "Clk69", " 2000"));
  EXPECT_GE(waited, 9000);
  EXPECT_LE(waited, 10000);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("the settings lock " + ini + ".lock"), std::string::npos) << told[0];
  // This process holds it; /proc names it and its command line.
  EXPECT_NE(told[0].find("process " + std::to_string(::getpid()) + " ("), std::string::npos)
      << told[0];
  EXPECT_NE(told[0].find("settings_test"), std::string::npos) << told[0];
  EXPECT_EQ(ReadFile(ini), kOld);
  ::close(holder);
}

// A pause that says the program is to end (a signal came) ends the wait
// there: nothing is stored, and the reason says the wait was ended.
TEST(LockWait, APauseThatSaysEndEndsTheWaitAtOnce) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  const int holder = HoldLock(ini + ".lock");
  ASSERT_GE(holder, 0);
  Settings s(ini);
  int waited = 0;
  s.LockPause = [&waited](int ms) {
    waited += ms;
    return waited < 300;
  };
  std::vector<std::string> told;
  s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
  EXPECT_FALSE(s.WriteIniString("CPU", "Clk69", " 2000"));
  EXPECT_EQ(waited, 300);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("the wait for the settings lock " + ini + ".lock was ended"),
            std::string::npos)
      << told[0];
  EXPECT_EQ(ReadFile(ini), kOld);
  ::close(holder);
}

// A holder that lets go within the limit: the write goes on, and leaves no
// lock file behind.
TEST(LockWait, AHolderThatLetsGoInTimeDelaysTheWriteOnly) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  int holder = HoldLock(ini + ".lock");
  ASSERT_GE(holder, 0);
  Settings s(ini);
  int waited = 0;
  s.LockPause = [&](int ms) {
    waited += ms;
    if (waited == 3000) {
      ::close(holder);
      holder = -1;
    }
    return true;
  };
  EXPECT_TRUE(s.WriteIniString("CPU", "Clk69", " 2000"));
  EXPECT_EQ(waited, 3000);
  EXPECT_EQ(s.ReadIniInt("CPU", "Clk69", 0), 2000);
  EXPECT_EQ(s.ReadIniInt("COM", "COMPORT", 0), 1);
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"Mon0.ini"});
}

// The holder takes its lock file away and another writer locks a new one at
// the name before the first lets go: the waiting write must not take the
// old, nameless file for the lock, but wait for the new one's holder.
TEST(LockWait, ALockFileTakenAwayWhileWaitingIsNoLock) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  const std::string lock = ini + ".lock";
  int first = HoldLock(lock);
  int second = -1;
  ASSERT_GE(first, 0);
  Settings s(ini);
  int waited = 0;
  s.LockPause = [&](int ms) {
    waited += ms;
    if (waited == 1000) {
      ::unlink(lock.c_str());
      second = HoldLock(lock);
      ::close(first);
    } else if (waited == 2000) {
      ::unlink(lock.c_str());
      ::close(second);
    }
    return true;
  };
  EXPECT_TRUE(s.WriteIniString("CPU", "Clk69", " 2000"));
  EXPECT_EQ(waited, 2000) << "the write went on while the new lock was held";
  EXPECT_EQ(s.ReadIniInt("CPU", "Clk69", 0), 2000);
}

}  // namespace
}  // namespace kakikomi
