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
  struct Case {
    std::vector<std::string> in;
    std::optional<std::string> dir;
    std::vector<std::string> rest;
    bool error;
  };
  const Case cases[] = {
      {{"p", "image", "f.mot"}, std::nullopt, {"p", "image", "f.mot"}, false},
      {{"p", "--dir", "/x", "image"}, "/x", {"p", "image"}, false},
      {{"p", "image", "--dir=/y", "f.mot"}, "/y", {"p", "image", "f.mot"}, false},
      {{"p", "--dir", "/a", "--dir", "/b"}, "/b", {"p"}, false},
      {{"p", "image", "--dir"}, std::nullopt, {"p", "image"}, true},
      {{"p", "--dir="}, std::nullopt, {"p"}, true},
      {{"p", "--dir", ""}, std::nullopt, {"p", ""}, true},
      // After "--" every argument is the verb's.
      {{"p", "--", "--dir", "/z"}, std::nullopt, {"p", "--", "--dir", "/z"}, false},
      // args[0] is the program, never an option.
      {{"--dir", "x"}, std::nullopt, {"--dir", "x"}, false},
  };
  for (const Case& c : cases) {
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
  for (const Case& c :
       {Case{r + "/a", r + "/a"}, Case{r + "/b/", r + "/b"}, Case{r + "/c/./d/../e", r + "/c/e"},
        Case{r + "/deep/er/f", r + "/deep/er/f"}}) {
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

ProbeRun RunProbe(const std::string& exe, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& cwd) {
  int fds[2];
  if (::pipe(fds) != 0) return {"<pipe failed>", ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    if (::chdir(cwd.c_str()) != 0) ::_exit(91);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(92);
  }
  ::close(fds[1]);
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
};

std::string At(const std::string& s, const std::string& root) {
  std::string out = s;
  for (std::size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, root);
  return out;
}

class FolderRuleTest : public ::testing::TestWithParam<FolderCase> {};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FolderRuleTest, Probe) {
  const FolderCase& c = GetParam();
  TempRoot root;
  const std::string r = root.path();
  const std::string bin = r + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((r + "/home").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((r + "/xdg").c_str(), 0777), 0);
  ::chmod((r + "/home").c_str(), 0777);
  ::chmod((r + "/xdg").c_str(), 0777);
  const std::string exe = bin + "/probe";
  ASSERT_EQ(std::system(("cp '" KAKIKOMI_PROBE "' '" + exe + "'").c_str()), 0);
  ::chmod(exe.c_str(), 0755);
  ::chmod(bin.c_str(), c.exe_folder_writable ? 0777 : 0555);
  if (!c.exe_folder_writable && ::geteuid() != 0 && ::access(bin.c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user writes even a read-only folder";
  }

  std::vector<std::string> env, args;
  for (const std::string& e : c.env) env.push_back(At(e, r));
  for (const std::string& a : c.args) args.push_back(At(a, r));
  const ProbeRun run = RunProbe(exe, args, env, r);
  if (run.folder == "<probe exit 90>") GTEST_SKIP() << "root cannot become an unprivileged user";
  const std::string expected = At(c.expected, r);
  EXPECT_EQ(run.folder, expected);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(IsFolder(expected)) << expected << " was not made";
  for (const std::string& m : c.not_made) EXPECT_FALSE(IsFolder(At(m, r))) << At(m, r);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, FolderRuleTest,
    ::testing::Values(FolderCase{"writable executable folder",
                                 true,
                                 {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"},
                                 {},
                                 "@/bin",
                                 {"@/xdg/kakikomi"}},
                      FolderCase{"installed: XDG_CONFIG_HOME",
                                 false,
                                 {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"},
                                 {},
                                 "@/xdg/kakikomi",
                                 {"@/home/.config"}},
                      FolderCase{"installed: no XDG_CONFIG_HOME",
                                 false,
                                 {"HOME=@/home"},
                                 {},
                                 "@/home/.config/kakikomi",
                                 {}},
                      FolderCase{"installed: empty XDG_CONFIG_HOME",
                                 false,
                                 {"HOME=@/home", "XDG_CONFIG_HOME="},
                                 {},
                                 "@/home/.config/kakikomi",
                                 {}},
                      // A relative XDG_CONFIG_HOME is not a valid one and is passed over.
                      FolderCase{"installed: relative XDG_CONFIG_HOME",
                                 false,
                                 {"HOME=@/home", "XDG_CONFIG_HOME=xdg"},
                                 {},
                                 "@/home/.config/kakikomi",
                                 {"@/xdg/kakikomi"}},
                      FolderCase{"--dir wins over the per-user folder",
                                 false,
                                 {"HOME=@/home", "XDG_CONFIG_HOME=@/xdg"},
                                 {"--dir", "@/given"},
                                 "@/given",
                                 {"@/xdg/kakikomi"}},
                      FolderCase{"--dir wins over the executable folder",
                                 true,
                                 {"HOME=@/home"},
                                 {"--dir=@/given2/"},
                                 "@/given2",
                                 {}},
                      FolderCase{"a relative --dir is taken from the current folder",
                                 true,
                                 {"HOME=@/home"},
                                 {"--dir", "sub/dir"},
                                 "@/sub/dir",
                                 {}}),
    [](const ::testing::TestParamInfo<FolderCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace kakikomi
