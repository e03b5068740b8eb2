// A settings file that is there but cannot be read must be told, never read
// as the defaults: the write would go to the default port, not the one the
// file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using test::TempDir;

constexpr uid_t kNobody = 65534;

struct ProbeRun {
  int status = -1;  // -1 when the probe did not exit
  std::string out;
};

// Asks the settings probe whether ini can be read, with the environment
// given and as the user given (0: as this one).
ProbeRun AskProbe(const std::string& ini, const std::vector<std::string>& env = {}, uid_t as = 0) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (as != 0 && (::setgid(as) != 0 || ::setuid(as) != 0)) ::_exit(90);
    ::execl(KAKIKOMI_SETTINGS_PROBE, "settings_probe", "--unreadable", ini.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(91);
  }
  ::close(pipe_fds[1]);
  ProbeRun r;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) r.out.append(chunk, n);
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// Each thing that can stand at the name, the words its reason must hold,
// and whether it is told at all.
TEST(UnreadableSettings, WhatStandsInTheFilesPlaceIsToldWithWhatToDo) {
  struct Case {
    const char* what;
    std::function<void(const std::string& ini)> make;
    std::string reason;  // empty: readable or absent, nothing to tell
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& ini) { ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0); },
       "is a folder"},
      {"a FIFO", [](const std::string& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
       "is a FIFO"},
      {"a link to /dev/null",
       [](const std::string& ini) { ASSERT_EQ(::symlink("/dev/null", ini.c_str()), 0); },
       "is a device"},
      {"a link to /dev/zero",
       [](const std::string& ini) { ASSERT_EQ(::symlink("/dev/zero", ini.c_str()), 0); },
       "is a device"},
      {"a link to itself",
       [](const std::string& ini) { ASSERT_EQ(::symlink(ini.c_str(), ini.c_str()), 0); },
       std::strerror(ELOOP)},
      {"absent", [](const std::string&) {}, ""},
      {"a link to a file not there yet",
       [](const std::string& ini) { ASSERT_EQ(::symlink("later.ini", ini.c_str()), 0); }, ""},
      {"an empty file",
       [](const std::string& ini) { ASSERT_EQ(::close(::creat(ini.c_str(), 0644)), 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string ini = tmp.File("Mon0.ini");
    c.make(ini);
    const std::string why = Settings(ini).Unreadable();
    if (c.reason.empty()) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(ini), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_NE(why.find("--dir"), std::string::npos) << why;
  }
}

// A read that fails part way is a read error, not a shorter file.
TEST(UnreadableSettings, AReadErrorIsTold) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", "[COM]\nCOMPORT= 2\n");
  const ProbeRun r =
      AskProbe(ini, {"LD_PRELOAD=" KAKIKOMI_FAILING_READ, "KAKIKOMI_FAIL_READ_OF=/Mon0.ini",
                     "KAKIKOMI_FAIL_READ_AFTER=5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(ini), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::strerror(EIO)), std::string::npos) << r.out;
}

// A file whose mode keeps this user out; root reads any file, so the probe
// runs as another user.
TEST(UnreadableSettings, AFileThisUserMayNotReadIsTold) {
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string ini = tmp.Write("Mon0.ini", "[COM]\nCOMPORT= 2\n");
  ASSERT_EQ(::chmod(ini.c_str(), 0000), 0);
  const uid_t as = ::geteuid() == 0 ? kNobody : 0;
  const ProbeRun r = AskProbe(ini, {}, as);
  if (r.status == 91 || r.status == 90) {
    GTEST_SKIP() << "the other user cannot reach " << KAKIKOMI_SETTINGS_PROBE;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(ini), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::strerror(EACCES)), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kakikomi
