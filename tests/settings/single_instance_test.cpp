// Where the one-copy-per-folder lock lies when the user's folder in the
// temporary folder is taken, and that a copy that cannot guard says so.
#include "settings/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr uid_t kNobody = 65534;

// The environment the lock's place is read from, put back afterwards; no
// runtime folder, the temporary and cache folders the test's own.
class LockPlace : public ::testing::Test {
 protected:
  LockPlace() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  ~LockPlace() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // The user's folder in the temporary folder, made first by someone else
  // (another user when this is root) and open to all.
  void TakePrivateFolder() {
    ASSERT_EQ(::mkdir(private_folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(private_folder.c_str(), 0777), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(private_folder.c_str(), kNobody, kNobody), 0);
    }
  }
  TempDir tmp{"tmp"}, cache{"cache"}, program{"program"};
  const std::string private_folder = tmp.path() + "/kakikomi-" + std::to_string(::geteuid());

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The taken folder is passed over for one in the cache folder that nobody
// else can take; it still keeps a second copy out.
TEST_F(LockPlace, ATakenTemporaryFolderGivesWayToTheCacheFolder) {
  TakePrivateFolder();
  SingleInstance first(program.path());
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(first.Unguarded(), "");
  EXPECT_EQ(fs::path(first.LockPath()).parent_path(), fs::path(cache.path()) / "kakikomi");
  struct stat st {};
  ASSERT_EQ(::lstat((cache.path() + "/kakikomi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_empty(private_folder)) << "nothing is put into the taken folder";
  SingleInstance second(program.path());
  EXPECT_FALSE(second.Held());
}

// No folder of the user's alone: the copy runs, and says why it cannot
// guard, naming both places.
TEST_F(LockPlace, WithNoSafePlaceTheCopyRunsAndSaysItCannotGuard) {
  TakePrivateFolder();
  const std::string not_a_folder = cache.Write("file", "");
  ::setenv("XDG_CACHE_HOME", not_a_folder.c_str(), 1);
  SingleInstance first(program.path());
  EXPECT_TRUE(first.Held()) << "the user is not kept from working";
  EXPECT_NE(first.Unguarded().find("cannot tell whether another copy runs"), std::string::npos)
      << first.Unguarded();
  EXPECT_NE(first.Unguarded().find(private_folder), std::string::npos) << first.Unguarded();
  EXPECT_NE(first.Unguarded().find(not_a_folder), std::string::npos) << first.Unguarded();
}

// A link at the lock's name is not followed, and the copy says it cannot
// guard rather than run as if it did.
TEST_F(LockPlace, ALinkAtTheLocksNameIsToldNotFollowed) {
  std::string path;
  {
    SingleInstance probe(program.path());
    path = probe.LockPath();
  }
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(fs::remove(path));
  const std::string target = tmp.File("made-through-the-link");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  SingleInstance first(program.path());
  EXPECT_TRUE(first.Held());
  EXPECT_NE(first.Unguarded().find(path), std::string::npos) << first.Unguarded();
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace kakikomi
