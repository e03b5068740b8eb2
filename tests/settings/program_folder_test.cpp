/*
 * Checks how the program folder is chosen, on two levels. The direct tests call TakeDirOption()
 * and ProgramFolder() inside the test process. The parameterized test builds a small folder tree
 * under a temporary root, copies the probe executable into its bin/ and runs it as a child, since
 * the outcome depends on where the executable lies, who runs it, its environment and its current
 * folder. The probe prints the folder and the error on two lines, which are compared with the row
 * once "@" has been replaced by the root.
 */
#include "settings/program_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

// stat() follows links, so a link to a folder counts; a path that is missing or can't be looked up
// gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class TempRoot : public test::TempDir {
 public:
  TempRoot() : TempDir("folder") {
    // An unprivileged user makes folders here in the tests run as root.
    ::chmod(path().c_str(), 0777);
  }
};

// ---------------------------------------------------------------------------

TEST(DirOption, IsTakenOutOfTheArguments) {
  // `rest` is what must remain of `in` after the call, and `error` tells only whether a message is
  // expected, not its wording.
  struct Case {
    std::vector<std::string> in;
    std::optional<std::string> dir;
    std::vector<std::string> rest;
    bool error;
  };
  // With several --dir options the last one wins and each is removed: "--dir /a --dir /b" gives /b
  // and leaves just "p". An empty value is refused but stays among the arguments, so "--dir"
  // followed by "" leaves {"p", ""}.
  const Case cases[] = {
      // clang-format off
      {.in = {"p", "image", "f.mot"}, .dir = std::nullopt, .rest = {"p", "image", "f.mot"}, .error = false},
      {.in = {"p", "--dir", "/x", "image"}, .dir = "/x", .rest = {"p", "image"}, .error = false},
      {.in = {"p", "image", "--dir=/y", "f.mot"}, .dir = "/y", .rest = {"p", "image", "f.mot"}, .error = false},
      {.in = {"p", "--dir", "/a", "--dir", "/b"}, .dir = "/b", .rest = {"p"}, .error = false},
      {.in = {"p", "image", "--dir"}, .dir = std::nullopt, .rest = {"p", "image"}, .error = true},
      {.in = {"p", "--dir="}, .dir = std::nullopt, .rest = {"p"}, .error = true},
      {.in = {"p", "--dir", ""}, .dir = std::nullopt, .rest = {"p", ""}, .error = true},
      // After "--" every argument is the verb's.
      {.in = {"p", "--", "--dir", "/z"}, .dir = std::nullopt, .rest = {"p", "--", "--dir", "/z"}, .error = false},
      // args[0] is the program, never an option.
      {.in = {"--dir", "x"}, .dir = std::nullopt, .rest = {"--dir", "x"}, .error = false},
      // clang-format on
  };
  for (const Case& c : cases) {
    // TakeDirOption() edits the vector in place, so it gets a copy and the row stays intact for
    // the failure messages.
    std::vector<std::string> args = c.in;
    std::string error;
    EXPECT_EQ(TakeDirOption(args, &error), c.dir) << ::testing::PrintToString(c.in);
    EXPECT_EQ(args, c.rest) << ::testing::PrintToString(c.in);
    EXPECT_EQ(!error.empty(), c.error) << ::testing::PrintToString(c.in);
  }
}

TEST(DirOption, NamesTheFolderOutright) {
  TempRoot root;
  struct Case {
    std::string given;
    std::string expected;
  };
  const std::string r = root.path();
  // None of these folders exists beforehand, so the rows also show that missing parents are made,
  // as deep/er is for f. Trailing slashes, "." and ".." are gone from the result: /c/./d/../e
  // becomes /c/e.
  const Case cases[] = {
      // clang-format off
      {.given = r + "/a", .expected = r + "/a"},
      {.given = r + "/b/", .expected = r + "/b"},
      {.given = r + "/c/./d/../e", .expected = r + "/c/e"},
      {.given = r + "/deep/er/f", .expected = r + "/deep/er/f"},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ProgramFolder(c.given, &error), c.expected);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(IsFolder(c.expected)) << c.expected << " was not made";
  }
  // A file in the way: the folder is still named, with the reason.
  std::ofstream(r + "/file") << "x";
  std::string error;
  EXPECT_EQ(ProgramFolder(r + "/file/sub", &error), r + "/file/sub");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(IniPathFor(r + "/a"), r + "/a/Mon0.ini");
}

TEST(ProgramFolder, ABuildTreeIsItsOwnProgramFolder) {
  // The test runs from the build tree, which can be written.
  char self[4096] = {};
  // readlink() writes no terminator; its return value is the length, which is why the string below
  // is built from n.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<std::size_t>(n));
  const std::string folder = exe.substr(0, exe.rfind('/'));
  EXPECT_EQ(ExecutableFolder(), folder);
  EXPECT_EQ(ProgramFolder(std::nullopt), folder);
}

// ---------------------------------------------------------------------------
// The rule seen from an executable placed in a folder that its user can or
// cannot write. Root writes everywhere, so as root the probe runs as nobody.

struct ProbeRun {
  std::string folder;
  std::string error;
};

// Runs exe in a child with exactly the given arguments, environment and current folder, and
// returns the two lines it printed. When the run itself fails, `folder` holds a marker in angle
// brackets instead, which can't equal an expected path.
ProbeRun RunProbe(const std::string& exe, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& cwd) {
  int fds[2];
  if (::pipe(fds) != 0) return {"<pipe failed>", ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // The group goes first: once the user ID is given up, the process may no longer change its
    // group. Exit code 90 reports a refusal, which the test turns into a skip.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    if (::chdir(cwd.c_str()) != 0) ::_exit(91);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child sees only these variables, so the HOME or XDG_CONFIG_HOME of whoever runs the
    // tests can't sway the result.
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(92);
  }
  ::close(fds[1]);
  // The parent's write end had to be closed first, or read() would never report the end of the
  // output. Reading before waitpid() also keeps a child from blocking forever on a full pipe.
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {"<probe exit " + std::to_string(WEXITSTATUS(status)) + ">", ""};
  }
  // The error is what lies between the first newline and the final one. For "/r/bin\n\n", nl is 6
  // and the size 8, so the error has length 0.
  const std::size_t nl = out.find('\n');
  return {out.substr(0, nl),
          nl == std::string::npos ? "" : out.substr(nl + 1, out.size() - nl - 2)};
}

struct FolderCase {
  const char* name;
  bool exe_folder_writable;
  std::vector<std::string> env;   // "@" stands for the temporary root
  std::vector<std::string> args;  // likewise
  std::string expected;           // likewise
  std::vector<std::string> not_made;
  // Last and with a default, so that rows without an install layout can leave it out.
  bool installed = false;  // share/kakikomi beside bin/, as an install leaves it
};

// Replaces every "@". The search restarts from the front each time, so root itself must not
// contain one.
std::string At(const std::string& s, const std::string& root) {
  std::string out = s;
  for (std::size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, root);
  return out;
}

class FolderRuleTest : public ::testing::TestWithParam<FolderCase> {};

// googletest finds this by argument-dependent lookup and shows the row's name in its messages. The
// test names use the index instead, as names with spaces and colons aren't valid there.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FolderRuleTest, Probe) {
  const FolderCase& c = GetParam();
  TempRoot root;
  const std::string r = root.path();
  const std::string bin = r + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  if (c.installed) {
    ASSERT_EQ(::mkdir((r + "/share").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((r + "/share/kakikomi").c_str(), 0755), 0);
  }
  // The umask may cut down the mode given to mkdir(), so chmod() sets it again below; the
  // unprivileged probe must be able to create folders in both.
  ASSERT_EQ(::mkdir((r + "/home").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((r + "/xdg").c_str(), 0777), 0);
  ::chmod((r + "/home").c_str(), 0777);
  ::chmod((r + "/xdg").c_str(), 0777);
  const std::string exe = bin + "/probe";
  // The copy is made while bin/ is still writable; the mode 0555 that some rows need is set only
  // afterwards.
  ASSERT_EQ(std::system(("cp '" KAKIKOMI_PROBE "' '" + exe + "'").c_str()), 0);
  ::chmod(exe.c_str(), 0755);
  ::chmod(bin.c_str(), c.exe_folder_writable ? 0777 : 0555);
  // Root is exempt because its probe gives up its privileges and so does meet the read-only
  // folder. Another user who can still write there, through a capability for instance, would test
  // the wrong case.
  if (!c.exe_folder_writable && ::geteuid() != 0 && ::access(bin.c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user writes even a read-only folder";
  }

  std::vector<std::string> env, args;
  for (const std::string& e : c.env) env.push_back(At(e, r));
  for (const std::string& a : c.args) args.push_back(At(a, r));
  // Running in the root gives relative paths a known meaning: "sub/dir" must become @/sub/dir.
  // Likewise a relative XDG_CONFIG_HOME of "xdg", if wrongly accepted, would land in the existing
  // @/xdg and be caught by `not_made`.
  const ProbeRun run = RunProbe(exe, args, env, r);
  if (run.folder == "<probe exit 90>") GTEST_SKIP() << "root cannot become an unprivileged user";
  const std::string expected = At(c.expected, r);
  EXPECT_EQ(run.folder, expected);
  // Falling back to the per-user folder is a normal outcome, so no row expects a message.
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(IsFolder(expected)) << expected << " was not made";
  // A folder that was passed over must not have been created along the way either.
  for (const std::string& m : c.not_made) EXPECT_FALSE(IsFolder(At(m, r))) << At(m, r);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rule, FolderRuleTest,
    ::testing::Values(
        FolderCase{.name = "writable executable folder", .exe_folder_writable = true, .env = {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"}, .args = {}, .expected = "@/bin", .not_made = {"@/xdg/kakikomi"}},
        FolderCase{.name = "installed: XDG_CONFIG_HOME", .exe_folder_writable = false, .env = {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"}, .args = {}, .expected = "@/xdg/kakikomi", .not_made = {"@/home/.config"}},
        FolderCase{.name = "installed: no XDG_CONFIG_HOME", .exe_folder_writable = false, .env = {"HOME=@/home"}, .args = {}, .expected = "@/home/.config/kakikomi", .not_made = {}},
        FolderCase{.name = "installed: empty XDG_CONFIG_HOME", .exe_folder_writable = false, .env = {"HOME=@/home", "XDG_CONFIG_HOME="}, .args = {}, .expected = "@/home/.config/kakikomi", .not_made = {}},
        // A relative XDG_CONFIG_HOME is not a valid one and is passed over.
        FolderCase{.name = "installed: relative XDG_CONFIG_HOME", .exe_folder_writable = false, .env = {"HOME=@/home", "XDG_CONFIG_HOME=xdg"}, .args = {}, .expected = "@/home/.config/kakikomi", .not_made = {"@/xdg/kakikomi"}},
        FolderCase{.name = "--dir wins over the per-user folder", .exe_folder_writable = false, .env = {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"}, .args = {"--dir", "@/given"}, .expected = "@/given", .not_made = {"@/xdg/kakikomi"}},
        FolderCase{.name = "--dir wins over the executable folder", .exe_folder_writable = true, .env = {"HOME=@/home"}, .args = {"--dir=@/given2/"}, .expected = "@/given2", .not_made = {}},
        // Root writes an installed bin/ as it writes any folder.
        FolderCase{.name = "installed, bin/ writable", .exe_folder_writable = true, .env = {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"}, .args = {}, .expected = "@/xdg/kakikomi", .not_made = {}, .installed = true},
        FolderCase{.name = "installed, --dir still wins", .exe_folder_writable = true, .env = {"HOME=@/home"}, .args = {"--dir", "@/given3"}, .expected = "@/given3", .not_made = {"@/home/.config"}, .installed = true},
        FolderCase{.name = "a relative --dir is taken from the current folder", .exe_folder_writable = true, .env = {"HOME=@/home"}, .args = {"--dir", "sub/dir"}, .expected = "@/sub/dir", .not_made = {}}),
    [](const ::testing::TestParamInfo<FolderCase>& i) { return "case" + std::to_string(i.index); });
// clang-format on

}  // namespace
}  // namespace kakikomi
