// kakikomi-cli write and a Mon0.ini it cannot use: one that is there but
// cannot be read, where the defaults would have sent the write to the
// default port, and, for --save, one whose lock another process holds. The
// write stops before the port opens and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

TEST(UnreadableSettings, TheWriteStopsBeforeThePortOpens) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& ini)> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& ini) { return ::mkdir(ini.c_str(), 0755) == 0; },
       "is a folder"},
      {"a FIFO", [](const std::string& ini) { return ::mkfifo(ini.c_str(), 0600) == 0; },
       "is a FIFO"},
      {"a link to /dev/null",
       [](const std::string& ini) { return ::symlink("/dev/null", ini.c_str()) == 0; },
       "is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kakikomi::test::TempDir dir("cli-settings");
    kakikomi::test::CopyStandInWriters(dir.path());
    const std::string ini = dir.File("Mon0.ini");
    ASSERT_TRUE(c.make(ini));
    VirtualClock clock;
    sim::Options board;
    board.chip = Chip::H8_3052F;
    sim::SimPort port(board, clock);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status =
        RunWriteOn({"write", "--dir", dir.path(), "--cpu", "3052F", "-p", "sim", "--quiet", kBlink},
                   "", port, clock);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, kExitSoftware) << err;
    EXPECT_EQ(port.opens, 0);
    EXPECT_NE(err.find(ini), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

// Another process holds the settings lock: --save gives up after 10 s of
// the write's clock, naming the lock and its holder; without --save nothing
// is stored and the write goes on.
TEST(SettingsLock, SaveStopsBeforeThePortOpensWhenTheLockStaysTaken) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "--save" : "without --save");
    kakikomi::test::TempDir dir("cli-lock");
    kakikomi::test::CopyStandInWriters(dir.path());
    const std::string ini = dir.Write("Mon0.ini", "[CPU]\nCPUName= 1\n");
    const std::string lock = ini + ".lock";
    const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    VirtualClock clock;
    sim::Options board;
    board.chip = Chip::H8_3052F;
    sim::SimPort port(board, clock);
    std::vector<std::string> args{"write", "--dir", dir.path(), "--cpu",
                                  "3052F", "-p",    "sim",      "--quiet"};
    if (save) args.push_back("--save");
    args.push_back(kBlink);
    const int32_t started = clock.TimerMs();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = RunWriteOn(args, "", port, clock);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    ::close(holder);
    if (save) {
      EXPECT_EQ(status, kExitSoftware) << err;
      EXPECT_EQ(port.opens, 0);
      EXPECT_GE(MsBetween(started, clock.TimerMs()), 9000);
      EXPECT_NE(err.find("the settings lock " + lock), std::string::npos) << err;
      EXPECT_NE(err.find("process " + std::to_string(::getpid())), std::string::npos) << err;
    } else {
      EXPECT_EQ(status, kExitOk) << err;
      EXPECT_EQ(err.find("the settings lock"), std::string::npos) << err;
    }
    EXPECT_EQ(kakikomi::test::ReadFile(ini), "[CPU]\nCPUName= 1\n");
  }
}

}  // namespace
}  // namespace kakikomi::cli
