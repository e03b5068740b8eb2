// Start-up outside the window: arguments, the single instance, the current
// directory, and where writer files are read.
#include "app/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/single_instance.h"
#include "scripted_dialogs.h"

namespace kakikomi::app {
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
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  SingleInstance first(dir);
  Lock(first);
  ASSERT_TRUE(first.Held());
  ScriptedDialogs dialogs;
  ASSERT_TRUE(BeginStartUp(dir, first, dialogs));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(fs::current_path(), fs::path(dir));

  fs::current_path(cwd_);
  SingleInstance second(dir);
  EXPECT_EQ(Lock(second), first.LockPath());
  EXPECT_FALSE(second.Held());
  EXPECT_FALSE(BeginStartUp(dir, second, dialogs));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, QString::fromUtf8("すでに起動されています。"));
  EXPECT_EQ(dialogs.messages[0].buttons, Buttons::Ok);
  // Refused before anything else of the start-up.
  EXPECT_EQ(fs::current_path(), cwd_);
}

TEST_F(StartUpTest, TheLockGoesWithTheCopyAndIsPerFolder) {
  QTemporaryDir a, b;
  {
    SingleInstance first(a.path().toStdString());
    Lock(first);
    ASSERT_TRUE(first.Held());
    SingleInstance other_folder(b.path().toStdString());
    EXPECT_NE(Lock(other_folder), first.LockPath());
    EXPECT_TRUE(other_folder.Held());
  }
  SingleInstance after(a.path().toStdString());
  EXPECT_TRUE(after.Held());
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
        RuleCase{"stray word", {"--simulate", "3069F", "a.mot", "extra"}, "unexpected argument 'extra'"}),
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

// The built program: Qt takes its own options first, and what is left is
// read by the rules above, with their exit statuses.
TEST(ProgramArgs, TheProgramEndsWithTheStatusOfItsCommandLine) {
  struct Case {
    QStringList args;
    int status;
    std::string out;  // its start
    std::string err;  // a part
  };
  const std::string version = std::string("kakikomi ") + KAKIKOMI_VERSION + "\n";
  for (const Case& c : {
           Case{{"--version"}, 0, version, ""},
           Case{{"-platform", "offscreen", "--version"}, 0, version, ""},
           Case{{"--help"}, 0, "usage: kakikomi", ""},
           Case{{"--bogus"}, 64, "", "kakikomi: unknown option '--bogus'"},
           Case{{"--simulate", "3064F"}, 64, "", "unknown chip: 3064F"},
       }) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(KAKIKOMI_APP, c.args);
    ASSERT_TRUE(program.waitForFinished(10000)) << c.args.join(' ').toStdString();
    const std::string out = program.readAllStandardOutput().toStdString();
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), c.status) << c.args.join(' ').toStdString() << "\n" << err;
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

TEST(WriterFolder, ProgramFolderFirstThenTheStandIns) {
  QTemporaryDir program, standins;
  const std::string p = program.path().toStdString(), s = standins.path().toStdString();
  std::ofstream(s + "/RAMWR48.MOT") << "S00600004844521B\n";
  std::ofstream(s + "/RAMWR52.MOT") << "S00600004844521B\n";
  std::ofstream(p + "/RAMWR52.MOT") << "S00600004844521B\n";
  EXPECT_EQ(WriterFolderFor(Chip::H8_3048F, p, s), s);   // only the stand-in has it
  EXPECT_EQ(WriterFolderFor(Chip::H8_3052F, p, s), p);   // the user's own wins
  EXPECT_EQ(WriterFolderFor(Chip::H8_3067F, p, s), p);   // neither: the program folder
  EXPECT_EQ(WriterFolderFor(Chip::H8_3048F, p, ""), p);  // not simulating
  EXPECT_EQ(WriterFolderFor(Chip::H8_3069F, p, s), p);   // no writer at all
}

}  // namespace
}  // namespace kakikomi::app
