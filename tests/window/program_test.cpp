// Start-up outside the window, with no toolkit: the command line, the
// single instance and where its lock lies, the current directory, where
// writer files are read, and the paths a typed file is kept as.
#include "app/logic/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording_view.h"
#include "settings/single_instance.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialogs;

// Puts the current directory back after a test that changes it, and takes
// away the lock files its folders left.
class KeepCwd : public ::testing::Test {
 protected:
  ~KeepCwd() override {
    fs::current_path(cwd_);
    for (const std::string& lock : locks_) fs::remove(lock);
  }
  std::string Lock(const SingleInstance& instance) {
    locks_.push_back(instance.LockPath());
    return instance.LockPath();
  }
  fs::path cwd_ = fs::current_path();
  std::vector<std::string> locks_;
};

using StartUpTest = KeepCwd;

TEST_F(StartUpTest, ASecondCopyForTheSameFolderIsRefused) {
  test::TempDir folder("start-up");
  const std::string dir = folder.path();
  SingleInstance first(dir);
  Lock(first);
  ASSERT_TRUE(first.Held());
  ScriptedDialogs dialogs;
  ASSERT_TRUE(BeginStartUp(dir, first, dialogs));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(fs::current_path(), fs::path(dir));

  fs::current_path(cwd_);
  SingleInstance second(dir);
  EXPECT_EQ(Lock(second), first.LockPath());
  EXPECT_FALSE(second.Held());
  EXPECT_FALSE(BeginStartUp(dir, second, dialogs));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "すでに起動されています。");
  EXPECT_EQ(dialogs.boxes[0].buttons, Buttons::Ok);
  // Refused before anything else of the start-up.
  EXPECT_EQ(fs::current_path(), cwd_);
}

TEST_F(StartUpTest, TheLockGoesWithTheCopyAndIsPerFolder) {
  test::TempDir a("start-up"), b("start-up");
  {
    SingleInstance first(a.path());
    Lock(first);
    ASSERT_TRUE(first.Held());
    SingleInstance other_folder(b.path());
    EXPECT_NE(Lock(other_folder), first.LockPath());
    EXPECT_TRUE(other_folder.Held());
  }
  SingleInstance after(a.path());
  EXPECT_TRUE(after.Held());
}

// Where the lock lies, with the environment a test sets and puts back.
class LockPlaceTest : public KeepCwd {
 protected:
  LockPlaceTest() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~LockPlaceTest() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // A folder as the programs' temporary folder, with no runtime folder set.
  void UseTmp(const std::string& tmp) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  std::string Private(const std::string& tmp) const {
    return tmp + "/kakikomi-" + std::to_string(::getuid());
  }
  test::TempDir program_{"start-up"}, tmp_{"start-up-tmp"};
  const std::string program = program_.path();
  const std::string tmp = tmp_.path();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Without a runtime folder the lock lies in a folder of the user's own, so
// nobody else can make its name first or plant a link there.
TEST_F(LockPlaceTest, WithoutARuntimeFolderThePrivateFolderHoldsIt) {
  UseTmp(tmp);
  SingleInstance first(program);
  ASSERT_TRUE(first.Held());
  EXPECT_EQ(fs::path(first.LockPath()).parent_path(), fs::path(Private(tmp)));
  struct stat st {};
  ASSERT_EQ(::lstat(Private(tmp).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  SingleInstance second(program);
  EXPECT_FALSE(second.Held());
}

// A runtime folder others may write is not the user's: the private folder
// is used instead.
TEST_F(LockPlaceTest, ARuntimeFolderOthersMayWriteIsPassedOver) {
  test::TempDir runtime("start-up-runtime");
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);
  UseTmp(tmp);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  SingleInstance first(program);
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(fs::path(first.LockPath()).parent_path(), fs::path(Private(tmp)));
}

// A link planted at the lock's name is not followed: the file it names is
// not made, and the program still starts.
TEST_F(LockPlaceTest, APlantedLinkIsNotFollowed) {
  test::TempDir runtime("start-up-runtime");
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  std::string path;
  {
    SingleInstance probe(program);
    path = probe.LockPath();
  }
  ASSERT_TRUE(fs::remove(path));
  const std::string target = tmp + "/made-through-the-link";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  SingleInstance first(program);
  EXPECT_TRUE(first.Held());
  EXPECT_FALSE(fs::exists(target));
}

// A private folder's name made first by someone else, or open to others,
// is not used; the program starts all the same, its lock in the user's
// cache folder (a temporary one here, so the test leaves no lock behind).
TEST_F(LockPlaceTest, APlantedPrivateFolderIsNotUsed) {
  UseTmp(tmp);
  test::TempDir cache("start-up-cache");
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  ASSERT_EQ(::mkdir(Private(tmp).c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Private(tmp).c_str(), 0777), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Private(tmp).c_str(), 65534, 65534), 0);
  }
  SingleInstance first(program);
  EXPECT_TRUE(first.Held()) << "the window is not kept from starting";
  EXPECT_NE(fs::path(first.LockPath()).parent_path(), fs::path(Private(tmp)));
  EXPECT_EQ(fs::path(first.LockPath()).parent_path(), fs::path(cache.path()) / "kakikomi");
  EXPECT_TRUE(fs::is_empty(Private(tmp)));
}

struct ArgsCase {
  std::vector<std::string> args;
  bool ok;
  std::optional<std::string> dir;
  std::optional<Chip> simulate;
  std::optional<std::string> file = {};
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
  if (c.args.empty()) *os << "no arguments";
  for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i ? " " : "") << c.args[i];
  if (!c.ok) {
    *os << ", refused";
    return;
  }
  if (c.dir) *os << ", folder " << *c.dir;
  if (c.simulate) *os << ", simulates " << RowOf(*c.simulate).menu_caption;
  if (c.file) *os << ", file " << *c.file;
}

class ArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgsTest, ReadsTheCommandLine) {
  std::vector<std::string> args{"kakikomi"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ProgramOptions o;
  std::string error;
  EXPECT_EQ(ParseProgramOptions(args, &o, &error), GetParam().ok) << error;
  if (!GetParam().ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(o.dir, GetParam().dir);
  EXPECT_EQ(o.simulate, GetParam().simulate);
  // A relative file is taken from where the program was started, which
  // start-up then leaves for the program folder.
  std::optional<std::string> want = GetParam().file;
  if (want && !want->starts_with('/')) want = (fs::current_path() / *want).string();
  EXPECT_EQ(o.file, want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Program, ArgsTest,
    ::testing::Values(
        ArgsCase{.args = {}, .ok = true, .dir = {}, .simulate = {}},
        ArgsCase{.args = {"--simulate", "3069F"}, .ok = true, .dir = {}, .simulate = Chip::H8_3069F},
        ArgsCase{.args = {"--simulate=h8/3052f", "--dir", "/x"}, .ok = true, .dir = "/x", .simulate = Chip::H8_3052F},
        ArgsCase{.args = {"--dir=/y", "--simulate", "3067F"}, .ok = true, .dir = "/y", .simulate = Chip::H8_3067F},
        ArgsCase{.args = {"--simulate"}, .ok = false, .dir = {}, .simulate = {}},
        ArgsCase{.args = {"--simulate", "3064F"}, .ok = false, .dir = {}, .simulate = {}},
        ArgsCase{.args = {"--dir"}, .ok = false, .dir = {}, .simulate = {}},
        ArgsCase{.args = {"--port", "/dev/ttyS0"}, .ok = false, .dir = {}, .simulate = {}},
        ArgsCase{.args = {"/work/a b.mot"}, .ok = true, .dir = {}, .simulate = {}, .file = "/work/a b.mot"},
        ArgsCase{.args = {"--simulate", "3069F", "sub/../blink.mot"}, .ok = true, .dir = {}, .simulate = Chip::H8_3069F, .file = "blink.mot"},
        ArgsCase{.args = {"a.mot", "b.mot"}, .ok = false, .dir = {}, .simulate = {}}));
// clang-format on

// The rules every program of kakikomi reads its command line by.
struct RuleCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // nullptr: simulates the 3069F
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, AsEveryProgramReadsIt) {
  std::vector<std::string> args{"kakikomi"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ProgramOptions o;
  std::string error;
  const bool ok = ParseProgramOptions(args, &o, &error);
  if (GetParam().error == nullptr) {
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(o.simulate, Chip::H8_3069F);
    EXPECT_EQ(o.print, "");
    return;
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Program, RuleTest,
    ::testing::Values(
        RuleCase{"spaced", {"--simulate", "3069F"}, nullptr},
        RuleCase{"joined", {"--simulate=3069F"}, nullptr},
        RuleCase{"repeated",
                 {"--simulate", "3069F", "--simulate=3048F"},
                 "--simulate given more than once"},
        RuleCase{"repeated dir",
                 {"--dir", "/a", "--simulate", "3069F", "--dir=/b"},
                 "--dir given more than once"},
        RuleCase{"unknown", {"--simulate", "3069F", "--board"}, "unknown option '--board'"},
        RuleCase{"glued", {"--simulatefoo", "3069F"}, "unknown option '--simulatefoo'"},
        RuleCase{"empty joined", {"--dir=", "--simulate", "3069F"}, "--dir needs a value"},
        RuleCase{"option for value", {"--dir", "--simulate", "3069F"}, "--dir needs a value"},
        RuleCase{"stray word",
                 {"--simulate", "3069F", "a.mot", "extra"},
                 "unexpected argument 'extra'"}),
    [](const ::testing::TestParamInfo<RuleCase>& i) {
      std::string name = i.param.name;
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

TEST(ProgramArgs, HelpAndVersionAreToPrint) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseProgramOptions({"kakikomi", "--version"}, &o, &error)) << error;
  EXPECT_EQ(o.print, std::string("kakikomi ") + KAKIKOMI_VERSION + "\n");
  ASSERT_TRUE(ParseProgramOptions({"kakikomi", "--dir", "/x", "-h"}, &o, &error)) << error;
  EXPECT_EQ(o.print, ProgramUsage());
  for (const char* part : {"usage: kakikomi", "--dir FOLDER", "--simulate CHIP", "3069F"}) {
    EXPECT_NE(o.print.find(part), std::string::npos) << part << " in\n" << o.print;
  }
}

TEST(WriterFolder, ProgramFolderFirstThenTheStandIns) {
  test::TempDir program("start-up"), standins("start-up-standins");
  const std::string p = program.path(), s = standins.path();
  std::ofstream(s + "/RAMWR48.MOT") << "S00600004844521B\n";
  std::ofstream(s + "/RAMWR52.MOT") << "S00600004844521B\n";
  std::ofstream(p + "/RAMWR52.MOT") << "S00600004844521B\n";
  EXPECT_EQ(WriterFolderFor(Chip::H8_3048F, p, s), s);   // only the stand-in has it
  EXPECT_EQ(WriterFolderFor(Chip::H8_3052F, p, s), p);   // the user's own wins
  EXPECT_EQ(WriterFolderFor(Chip::H8_3067F, p, s), p);   // neither: the program folder
  EXPECT_EQ(WriterFolderFor(Chip::H8_3048F, p, ""), p);  // not simulating
  EXPECT_EQ(WriterFolderFor(Chip::H8_3069F, p, s), p);   // no writer at all
}

// A typed path is kept as a full path; a ".." after a symbolic link is
// kept, since it leads into the folder the link points to.
TEST(TypedPath, MadeAbsoluteWithoutCollapsingDotDotAcrossALink) {
  test::TempDir tmp("start-up");
  const std::filesystem::path root = tmp.path();
  std::filesystem::create_directories(root / "a" / "b");
  std::filesystem::create_symlink(root / "a" / "b", root / "link");
  const std::string r = root.string();
  struct Case {
    std::string typed, stored;
  } cases[] = {
      {r + "/a/b/../x.mot", r + "/a/x.mot"},
      {r + "/link/../x.mot", r + "/link/../x.mot"},
      {r + "/./a/./x.mot", r + "/a/x.mot"},
      {r + "/link/../b/../y.mot", r + "/link/../y.mot"},
      {"/../x.mot", "/x.mot"},
      {"???", "???"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsolutePathOf(c.typed), c.stored) << c.typed;
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(root / "a");
  EXPECT_EQ(AbsolutePathOf("b/../z.mot"), r + "/a/z.mot");
  EXPECT_EQ(AbsolutePathOf("../link/../z.mot"), r + "/link/../z.mot");
  std::filesystem::current_path(here);
}

}  // namespace
}  // namespace kakikomi::window
