// kakikomi-cli write with a Mon0.ini in its folder that is there but cannot
// be read: it stops before the port opens and says why, where the defaults
// would have sent the write to the default port.
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace kakikomi::cli
