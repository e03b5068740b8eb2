// What a settings write must never do: lose the file, write through a planted
// link, lose another writer's update, or change whose the file is.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/file_access.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::TempDir;

constexpr uid_t kNobody = 65534;

using test::Entries;
using test::ReadFile;

// What a write may leave in the folder: the file alone, its lock gone with
// the write.
const std::vector<std::string> kJustTheFile = {"Mon0.ini"};

// The status of a child whose probe could not be started.
constexpr int kProbeNotStarted = 91;

// Runs the settings probe with the environment given, what it tells on
// stderr into the file told_to when one is named; its exit status, or -1
// when it did not exit.
int RunProbe(const std::vector<std::string>& env, const std::string& ini, const char* section,
             const char* key, const char* value, uid_t as = 0, const std::string& told_to = "") {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!told_to.empty()) {
      const int fd = ::open(told_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(kProbeNotStarted);
    }
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (as != 0 && (::setgid(as) != 0 || ::setuid(as) != 0)) ::_exit(90);
    ::execl(KAKIKOMI_SETTINGS_PROBE, "settings_probe", ini.c_str(), section, key, value,
            static_cast<char*>(nullptr));
    ::_exit(kProbeNotStarted);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const char kOld[] =
    "[COM]\nCOMPORT= 1\nBAUDRATE= 4\n[CPU]\nCPUName= 2\n[File]\nFLASHFileName=/a.mot\n";

// A read that fails part way must not leave what was read before the error
// as the whole file.
TEST(WriteSafety, AReadErrorLeavesTheFileAlone) {
  for (const char* after : {"0", "12", "30"}) {
    SCOPED_TRACE(std::string("error after ") + after + " bytes");
    TempDir tmp;
    const std::string ini = tmp.Write("Mon0.ini", kOld);
    const int rc = RunProbe({"LD_PRELOAD=" KAKIKOMI_FAILING_READ, "KAKIKOMI_FAIL_READ_OF=/Mon0.ini",
                             std::string("KAKIKOMI_FAIL_READ_AFTER=") + after},
                            ini, "CPU", "Clk69", " 2000");
    EXPECT_EQ(rc, 1) << "the write reports its failure";
    EXPECT_EQ(ReadFile(ini), kOld);
  }
}

// A full disk where the new file is staged: the write fails, says so in
// the system's words with the file's name, and leaves the old file and no
// half-written one.
TEST(WriteSafety, AFullDiskIsToldAndLeavesTheFileAlone) {
  TempDir tmp, told("told");
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  const std::string told_file = told.File("stderr");
  const int rc = RunProbe({"LD_PRELOAD=" KAKIKOMI_FULL_DISK, "KAKIKOMI_FULL_FOR=/Mon0.ini.tmp"},
                          ini, "CPU", "Clk69", " 2000", 0, told_file);
  EXPECT_EQ(rc, 1);
  const std::string why = ReadFile(told_file);
  EXPECT_NE(why.find(ini), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
  EXPECT_EQ(ReadFile(ini), kOld);
  EXPECT_EQ(Entries(tmp.path()), kJustTheFile);
}

// A link planted at the name of the temporary file, in a folder others may
// write, must not be followed. One at a name a rewrite makes is cleared as
// a leftover; one at a name it never makes is no business of the write.
TEST(WriteSafety, APlantedLinkIsNotFollowed) {
  TempDir tmp;
  TempDir elsewhere("victim");
  const std::string victim = elsewhere.Write("precious.txt", "mine\n");
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  for (const std::string& name :
       {"Mon0.ini.tmp" + std::to_string(::getpid()) + ".0", std::string("Mon0.ini.tmp")}) {
    ASSERT_EQ(::symlink(victim.c_str(), tmp.File(name).c_str()), 0);
  }
  Settings(ini).WriteIniString("CPU", "Clk69", " 2000");
  EXPECT_EQ(ReadFile(victim), "mine\n");
  struct stat st {};
  ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the settings file is a file, not the planted link";
  EXPECT_EQ(Settings(ini).ReadIniInt("CPU", "Clk69", 0), 2000);
  EXPECT_EQ(Entries(tmp.path()), (std::vector<std::string>{"Mon0.ini", "Mon0.ini.tmp"}))
      << "the leftover name is cleared, the other stays";
}

// A Mon0.ini the user made a link (to keep it with their other settings) is
// written through: its target is replaced, the link stays a link. A link
// to a file not yet there makes it; a link to a link is followed to its end.
TEST(WriteSafety, ALinkedSettingsFileIsWrittenThroughTheLink) {
  struct Case {
    const char* name;
    bool target_exists;
    bool relative;
    bool chained;
  } cases[] = {{"to a file", true, false, false},
               {"relative", true, true, false},
               {"to a file not there yet", false, false, false},
               {"to a link to a file", true, true, true}};
  for (const Case& c : cases) {
    TempDir tmp;
    TempDir kept("kept");
    const std::string target = kept.File("kakikomi.ini");
    if (c.target_exists) kept.Write("kakikomi.ini", kOld);
    std::string points_to = c.relative ? "../" + BaseName(kept.path()) + "/kakikomi.ini" : target;
    if (c.chained) {
      ASSERT_EQ(::symlink(target.c_str(), tmp.File("middle.ini").c_str()), 0);
      points_to = "middle.ini";
    }
    const std::string ini = tmp.File("Mon0.ini");
    ASSERT_EQ(::symlink(points_to.c_str(), ini.c_str()), 0) << c.name;
    EXPECT_TRUE(Settings(ini).WriteIniString("CPU", "Clk69", " 2000")) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(ini.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name << ": the link stays a link";
    EXPECT_EQ(Settings(target).ReadIniInt("CPU", "Clk69", 0), 2000) << c.name;
    if (c.target_exists) {
      EXPECT_EQ(Settings(target).ReadIniInt("COM", "BAUDRATE", 0), 4) << c.name;
    }
    EXPECT_EQ(Settings(ini).ReadIniInt("CPU", "Clk69", 0), 2000) << c.name;
    std::vector<std::string> kept_entries = Entries(kept.path());
    EXPECT_EQ(kept_entries, std::vector<std::string>{"kakikomi.ini"}) << c.name;
  }
}

// Temporary files of a write that was killed are cleared by the next
// write: only names a rewrite makes, and only this user's. In a shared
// folder a root run must not take another user's file away, nor one that
// only begins like a leftover.
TEST(WriteSafety, LeftoversOfAKilledWriteAreCleared) {
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    uid_t owner;  // kNobody: another user's (made only as root)
    bool cleared;
  };
  std::vector<Case> cases = {
      {"Mon0.ini.tmp4242.17", ::geteuid(), true},
      {"Mon0.ini.tmp4243.3499211612" + std::to_string(15), ::geteuid(), true},
      // What a rewrite names its file is a leftover's name.
      {settings_detail::TempName("Mon0.ini", 3), ::geteuid(), true},
      {"Mon0.ini.tmp-notes", ::geteuid(), false},
      {"Mon0.ini.tmp4242", ::geteuid(), false},
      {"Mon0.ini.tmp4243.a1b2c3", ::geteuid(), false},
      {"Mon0.ini.tmp.17", ::geteuid(), false},
      {"Mon0.ini.tmp17.", ::geteuid(), false},
      {"Mon0.ini.other", ::geteuid(), false},
      {"Other.ini.tmp4242.17", ::geteuid(), false},
  };
  if (root) {
    cases.push_back({"Mon0.ini.tmp4244.5", kNobody, false});
    cases.push_back({"Mon0.ini.tmp-notes.1", kNobody, false});
  }
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  std::vector<std::string> expected = kJustTheFile;
  for (const Case& c : cases) {
    tmp.Write(c.name, "half");
    if (c.owner != ::geteuid()) {
      ASSERT_EQ(::chown(tmp.File(c.name).c_str(), c.owner, c.owner), 0);
    }
    if (!c.cleared) expected.push_back(c.name);
  }
  EXPECT_TRUE(Settings(ini).WriteIniString("CPU", "Clk69", " 2000"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(tmp.path()), expected);
}

// True once the process holds the inode open: a writer that has opened the
// lock file and not yet locked it is waiting for it.
bool HoldsOpen(pid_t pid, ino_t inode) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::stat((fds + "/" + e->d_name).c_str(), &st) == 0 && st.st_ino == inode) found = true;
  }
  ::closedir(d);
  return found;
}

// Two writers of one folder's file: while one holds the lock for its
// read-modify-write, the other waits, so neither update is lost.
TEST(WriteSafety, AWriterWaitsForTheLockAndLosesNothing) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  const std::string lock_path = ini + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct stat lock_st {};
  ASSERT_EQ(::fstat(lock, &lock_st), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Settings(ini).WriteIniString("CPU", "Clk69", " 2000");
    ::_exit(0);
  }
  // The other writer's own read-modify-write, done once the child is seen
  // waiting; a child that does not wait is done before this.
  bool waited = false;
  int status = 0;
  for (int i = 0; i < 20000 && !waited; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    waited = HoldsOpen(pid, lock_st.st_ino);
    if (!waited) ::usleep(500);
  }
  std::ofstream(ini, std::ios::binary | std::ios::trunc)
      << ini::Store(ReadFile(ini), "CPU", "CPUName", " 3");
  ::flock(lock, LOCK_UN);
  ::close(lock);
  if (waited) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE(waited) << "the writer did not wait for the lock";
  Settings s(ini);
  EXPECT_EQ(s.ReadIniInt("CPU", "Clk69", 0), 2000);
  EXPECT_EQ(s.ReadIniInt("CPU", "CPUName", 0), 3);
}

// A rewrite keeps whose the file is and its mode.
TEST(WriteSafety, OwnerGroupAndModeAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  ASSERT_EQ(::chown(ini.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
  Settings(ini).WriteIniString("CPU", "Clk69", " 2000");
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Settings(ini).ReadIniInt("CPU", "Clk69", 0), 2000);
  // A file the root run makes in the user's folder is the folder owner's.
  TempDir fresh;
  ASSERT_EQ(::chown(fresh.path().c_str(), kNobody, kNobody), 0);
  Settings(fresh.File("Mon0.ini")).WriteIniString("CPU", "CPUName", " 1");
  for (const std::string& name : Entries(fresh.path())) {
    ASSERT_EQ(::stat(fresh.File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << name;
  }
}

// A file the user may not write is not replaced, even where the folder lets
// the rename through.
TEST(WriteSafety, AFileTheUserMayNotWriteIsNotReplaced) {
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
  };
  for (const Case& c : {Case{"read-only", 0444, false}, Case{"another user's", 0666, true}}) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    const std::string ini = tmp.Write("Mon0.ini", kOld);
    ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    uid_t as = 0;
    if (::geteuid() == 0) {
      // Root writes as itself into a read-only file of the user's; another
      // owner's file is tried as an unprivileged user.
      if (c.other_owner) {
        as = kNobody;
      } else {
        ASSERT_EQ(::chown(ini.c_str(), kNobody, kNobody), 0);
      }
    } else if (c.other_owner) {
      GTEST_SKIP() << "needs root to make a file of another owner";
    }
    const int rc = RunProbe({}, ini, "CPU", "Clk69", " 2000", as);
    // A build tree below a folder only its owner may enter (a checkout in
    // a private temporary folder) keeps the probe from the other user.
    if (rc == kProbeNotStarted && as != 0) {
      GTEST_SKIP() << "the other user cannot reach " << KAKIKOMI_SETTINGS_PROBE;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ReadFile(ini), kOld);
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// The system's own links on the way (root's, as /home put on another disk)
// are followed for every user: a user's settings behind one are theirs.
TEST(WriteSafety, AUsersSettingsBehindRootsFolderLinkAreWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir system("system"), home("home");
  ASSERT_EQ(::chmod(system.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.path().c_str(), kNobody, kNobody), 0);
  const std::string target = home.Write("Mon0.ini", kOld);
  ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::symlink(home.path().c_str(), system.File("user").c_str()), 0);
  const int rc = RunProbe({}, system.File("user") + "/Mon0.ini", "CPU", "Clk69", " 2000", kNobody);
  if (rc == kProbeNotStarted) {
    GTEST_SKIP() << "the other user cannot reach " << KAKIKOMI_SETTINGS_PROBE;
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Settings(target).ReadIniInt("CPU", "Clk69", 0), 2000);
  EXPECT_EQ(Settings(target).ReadIniInt("COM", "BAUDRATE", 0), 4);
}

// A FIFO or a device at the settings file's name: reading must not block in
// open() (the window would freeze before it shows), and a write must not
// replace it. Run in a child with an alarm, so a blocking open fails the
// test instead of stopping the suite.
TEST(WriteSafety, AFileThatIsNoRegularFileIsNeitherWaitedForNorReplaced) {
  TempDir tmp;
  const std::string ini = tmp.File("Mon0.ini");
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);
    Settings s(ini);
    const bool read_default =
        s.ReadIniInt("CPU", "CPUName", 7) == 7 && s.ReadIniString("File", "FLASHFileName") == "???";
    const bool refused = !s.WriteIniString("CPU", "CPUName", " 1");
    ::_exit(read_default && refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "blocked (signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  struct stat st {};
  ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

}  // namespace
}  // namespace kakikomi
