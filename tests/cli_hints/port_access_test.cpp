// The advice for a serial device the system would not open: from its
// owner, group and mode and the user's groups.
#include "cli/port_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#endif

namespace kakikomi::cli {
namespace {

TEST(DeniedAdvice, NamesTheMissingGroupOrTheOwnerAndMode) {
  struct Case {
    const char* name;
    DeviceAccess access;
    std::vector<std::string> parts;
    std::vector<std::string> not_parts;
  };
  const Case cases[] = {
      {"not_in_dialout",
       {true, "root", "dialout", 0660, false, false},
       {"sudo usermod -aG dialout $USER", "log in again"},
       {"mode"}},
      // Another distribution's group: the advice names that one.
      {"not_in_uucp",
       {true, "root", "uucp", 0660, false, false},
       {"sudo usermod -aG uucp $USER"},
       {"dialout"}},
      {"added_since_the_login",
       {true, "root", "dialout", 0660, false, true},
       {"after this login", "newgrp dialout"},
       {"usermod"}},
      // The group is the user's, or may not open it: no group to join.
      {"owner_only",
       {true, "root", "dialout", 0600, false, false},
       {"/dev/ttyUSB0 belongs to root, group dialout, mode rw-------", "rw-rw----"},
       {"usermod"}},
      {"in_the_group",
       {true, "root", "plugdev", 0660, true, true},
       {"group plugdev, mode rw-rw----", "you are in its group"},
       {"usermod", "dialout"}},
      {"group_reads_only",
       {true, "uucp", "dialout", 0640, true, true},
       {"belongs to uucp", "mode rw-r-----", "may not read and write"},
       {"usermod"}},
      {"unknown", {}, {"would not let this user open /dev/ttyUSB0"}, {"dialout", "usermod"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advice = DeniedAdvice("/dev/ttyUSB0", c.access);
    for (const std::string& part : c.parts) {
      EXPECT_NE(advice.find(part), std::string::npos) << part << "\n" << advice;
    }
    for (const std::string& part : c.not_parts) {
      EXPECT_EQ(advice.find(part), std::string::npos) << part << "\n" << advice;
    }
  }
}

#ifndef _WIN32
// The system's answer for a real file: its owner, group and mode, and
// whether this process is in the group.
TEST(AccessOf, ReadsTheOwnerGroupAndModeOfTheDevice) {
  test::TempDir dir("port-access");
  const std::string device = dir.Write("ttyFAKE", "");
  ASSERT_EQ(::chmod(device.c_str(), 0640), 0);
  const DeviceAccess own = AccessOf(device);
  ASSERT_TRUE(own.known);
  EXPECT_EQ(own.mode, 0640u);
  EXPECT_TRUE(own.in_group);  // the file's group is the process's own
  // A group this process is not in, where the test may give the file one.
  for (gid_t gid = 1; gid < 1000; ++gid) {
    if (gid == ::getegid() || ::chown(device.c_str(), static_cast<uid_t>(-1), gid) != 0) continue;
    const group* g = ::getgrgid(gid);
    if (g == nullptr) continue;
    std::vector<gid_t> mine(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    ::getgroups(static_cast<int>(mine.size()), mine.data());
    if (std::find(mine.begin(), mine.end(), gid) != mine.end()) continue;
    const DeviceAccess other = AccessOf(device);
    EXPECT_EQ(other.group, g->gr_name);
    EXPECT_FALSE(other.in_group);
    return;
  }
  GTEST_SKIP() << "no group this process is not in could be given to the file";
}

TEST(AccessOf, ADeviceThatIsNotThereIsUnknown) {
  EXPECT_FALSE(AccessOf("/dev/kakikomi-none").known);
}
#endif

}  // namespace
}  // namespace kakikomi::cli
