// A settings file that is a link is followed only when the link is the
// user's own: nobody may have the program read lines from, or write into, a
// file through a link they planted. Making files of other users takes root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "settings/program_folder.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::ReadFile;
using test::TempDir;

constexpr uid_t kMe = 0;  // the tests that make others' links run as root
constexpr uid_t kPlanter = 1234;
constexpr uid_t kThird = 5678;

const char kTarget[] = "[COM]\nCOMPORT= 2\n";

// The folder the link lies in, the link's owner, whose the file it points
// to is (and the folder it lies in), and whether the link is followed.
struct Case {
  const char* what;
  mode_t folder_mode;
  uid_t folder_owner;
  uid_t link_owner;
  uid_t target_owner;
  bool target_exists;
  bool followed;
};

const Case kCases[] = {
    {"my link in a sticky shared folder", 01777, kMe, kMe, kPlanter, true, true},
    {"another's link in my sticky shared folder", 01777, kMe, kPlanter, kPlanter, true, false},
    {"another's link in my sticky shared folder, to a new file", 01777, kMe, kPlanter, kPlanter,
     false, false},
    {"the folder owner's link in their sticky shared folder", 01777, kPlanter, kPlanter, kPlanter,
     true, true},
    {"the folder owner's link to a third user's file", 01777, kPlanter, kPlanter, kThird, true,
     false},
    {"another's link in their own folder, to their file", 0755, kPlanter, kPlanter, kPlanter, true,
     true},
    {"another's link in their own folder, to a third user's file", 0755, kPlanter, kPlanter, kThird,
     true, false},
    {"another's link in their own folder, to a new file in my folder", 0755, kPlanter, kPlanter,
     kMe, false, false},
    {"another's link in a shared folder without the sticky bit", 0777, kMe, kPlanter, kPlanter,
     true, true},
};

TEST(OthersLinks, ALinkIsFollowedOnlyWhenItIsTheUsersOwn) {
  if (::geteuid() != kMe) GTEST_SKIP() << "only root can make links and files of other users";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir shared("links"), kept("kept");
    ASSERT_EQ(::chmod(shared.path().c_str(), c.folder_mode), 0);
    ASSERT_EQ(::chown(shared.path().c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(kept.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(kept.path().c_str(), c.target_owner, c.target_owner), 0);
    const std::string target = kept.File("settings.ini");
    if (c.target_exists) {
      kept.Write("settings.ini", kTarget);
      ASSERT_EQ(::chown(target.c_str(), c.target_owner, c.target_owner), 0);
    }
    const std::string ini = shared.File("Mon0.ini");
    ASSERT_EQ(::symlink(target.c_str(), ini.c_str()), 0);
    ASSERT_EQ(::lchown(ini.c_str(), c.link_owner, c.link_owner), 0);

    Settings s(ini);
    std::vector<std::string> told;
    s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
    const std::string unreadable = s.Unreadable();
    const int32_t port = s.ReadIniInt("COM", "COMPORT", 0);
    const bool written = s.WriteIniString("CPU", "CPUName", " 1");
    if (c.followed) {
      EXPECT_EQ(unreadable, "");
      EXPECT_EQ(port, c.target_exists ? 2 : 0);
      EXPECT_TRUE(written) << (told.empty() ? "" : told[0]);
      EXPECT_EQ(Settings(target).ReadIniInt("CPU", "CPUName", 0), 1);
    } else {
      EXPECT_NE(unreadable.find(ini), std::string::npos) << unreadable;
      EXPECT_NE(unreadable.find("not followed"), std::string::npos) << unreadable;
      EXPECT_EQ(port, 0) << "a line was taken through the link";
      EXPECT_FALSE(written);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_NE(told[0].find("not followed"), std::string::npos) << told[0];
      EXPECT_EQ(ReadFile(target), c.target_exists ? kTarget : "");
      struct stat st {};
      EXPECT_EQ(::stat(target.c_str(), &st) == 0, c.target_exists);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  }
}

// Each link on the way counts: my own link to another's link in a sticky
// shared folder leads no further than the first.
TEST(OthersLinks, EveryLinkOnTheWayIsJudged) {
  if (::geteuid() != kMe) GTEST_SKIP() << "only root can make links of other users";
  TempDir mine("mine"), shared("links"), kept("kept");
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  const std::string target = kept.Write("settings.ini", kTarget);
  ASSERT_EQ(::chown(target.c_str(), kPlanter, kPlanter), 0);
  const std::string middle = shared.File("planted.ini");
  ASSERT_EQ(::symlink(target.c_str(), middle.c_str()), 0);
  ASSERT_EQ(::lchown(middle.c_str(), kPlanter, kPlanter), 0);
  const std::string ini = mine.File("Mon0.ini");
  ASSERT_EQ(::symlink(middle.c_str(), ini.c_str()), 0);
  Settings s(ini);
  EXPECT_NE(s.Unreadable().find(middle + " is a link of user 1234"), std::string::npos)
      << s.Unreadable();
  EXPECT_EQ(s.ReadIniInt("COM", "COMPORT", 0), 0);
  EXPECT_FALSE(s.WriteIniString("CPU", "CPUName", " 1"));
  EXPECT_EQ(ReadFile(target), kTarget);
}

// The folder --dir names may reach its Mon0.ini through links of its own,
// anywhere on its way: each is judged as a link at Mon0.ini's own name is.
// The folder kept holds the settings the links lead to; its owner and the
// links' are the case's.
TEST(OthersLinks, EveryLinkOnTheWayOfTheFolderIsJudged) {
  if (::geteuid() != kMe) GTEST_SKIP() << "only root can make links of other users";
  struct WayCase {
    const char* what;
    mode_t links_mode;  // the folder the links lie in
    uid_t links_owner;
    uid_t link_owner;
    uid_t kept_owner;  // the folder the links lead to, and its Mon0.ini
    const char* dir;   // --dir, under the links' folder
    bool followed;
  };
  const WayCase cases[] = {
      {"another's link as the folder, in my sticky shared folder", 01777, kMe, kPlanter, kPlanter,
       "planted", false},
      {"another's link on the way, in my sticky shared folder", 01777, kMe, kPlanter, kPlanter,
       "planted/sub", false},
      {"another's link reached through .. of a link", 01777, kMe, kPlanter, kPlanter,
       "mine/../planted/sub", false},
      {"my link on the way, in a sticky shared folder", 01777, kMe, kMe, kPlanter, "planted/sub",
       true},
      {"another's link on the way, in their folder, to their folder", 0755, kPlanter, kPlanter,
       kPlanter, "planted/sub", true},
      {"another's link on the way, in their folder, to a third user's folder", 0755, kPlanter,
       kPlanter, kThird, "planted/sub", false},
  };
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir links("links"), kept("kept");
    ASSERT_EQ(::mkdir(kept.File("sub").c_str(), 0755), 0);
    const std::string target_top = kept.Write("Mon0.ini", kTarget);
    const std::string target_sub = kept.Write("sub/Mon0.ini", kTarget);
    for (const std::string& f : {kept.path(), kept.File("sub"), target_top, target_sub}) {
      ASSERT_EQ(::chown(f.c_str(), c.kept_owner, c.kept_owner), 0);
    }
    ASSERT_EQ(::chmod(links.path().c_str(), c.links_mode), 0);
    ASSERT_EQ(::chown(links.path().c_str(), c.links_owner, c.links_owner), 0);
    const std::string planted = links.File("planted");
    ASSERT_EQ(::symlink(kept.path().c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), c.link_owner, c.link_owner), 0);
    // A link of my own to a folder beside the planted one.
    ASSERT_EQ(::mkdir(links.File("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", links.File("mine").c_str()), 0);

    std::string error;
    const std::string folder = ProgramFolder(links.File(c.dir), &error);
    EXPECT_EQ(error, "");
    Settings s(IniPathFor(folder));
    std::vector<std::string> told;
    s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
    const std::string unreadable = s.Unreadable();
    const int32_t port = s.ReadIniInt("COM", "COMPORT", 0);
    const bool written = s.WriteIniString("CPU", "CPUName", " 1");
    const std::string target =
        std::string(c.dir).find("sub") != std::string::npos ? target_sub : target_top;
    if (c.followed) {
      EXPECT_EQ(unreadable, "");
      EXPECT_EQ(port, 2);
      EXPECT_TRUE(written) << (told.empty() ? "" : told[0]);
      EXPECT_EQ(Settings(target).ReadIniInt("CPU", "CPUName", 0), 1);
    } else {
      EXPECT_NE(unreadable.find(planted + " is a link of user"), std::string::npos) << unreadable;
      EXPECT_NE(unreadable.find("not followed"), std::string::npos) << unreadable;
      EXPECT_EQ(port, 0) << "a line was taken through the link";
      EXPECT_FALSE(written);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_NE(told[0].find("not followed"), std::string::npos) << told[0];
      EXPECT_EQ(ReadFile(target), kTarget);
      EXPECT_EQ(test::Entries(kept.File("sub")), std::vector<std::string>{"Mon0.ini"})
          << "nothing was made beside the file, not even the lock";
    }
  }
}

}  // namespace
}  // namespace kakikomi
