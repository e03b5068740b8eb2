// The checks at start-up, with no toolkit: a Mon0.ini that is there but
// cannot be read is told in a box before any board or port is touched, a
// simulation's copy of the settings that cannot be made is told, and a
// start-up that cannot guard against a second copy goes on and says so.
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

#include "app/logic/program.h"
#include "recording_view.h"
#include "settings/program_folder.h"
#include "settings/single_instance.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window {
namespace {

using testing::ScriptedDialogs;

TEST(SettingsCheck, AnUnreadableFileIsToldInABoxAndAReadableOneIsNot) {
  test::TempDir folder("settings-check");
  const std::string ini = IniPathFor(folder.path());
  ScriptedDialogs dialogs;
  EXPECT_TRUE(SettingsReadable(ini, dialogs)) << "an absent file gives the defaults";
  std::ofstream(ini) << "[CPU]\nCPUName= 1\n";
  EXPECT_TRUE(SettingsReadable(ini, dialogs));
  EXPECT_TRUE(dialogs.boxes.empty());

  std::filesystem::remove(ini);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SettingsReadable(ini, dialogs));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  const std::string& text = dialogs.boxes[0].text;
  EXPECT_EQ(text.rfind("設定ファイルを読めません。\n", 0), 0u) << text;
  EXPECT_NE(text.find(ini + " is a FIFO"), std::string::npos) << text;
  EXPECT_NE(text.find("--dir"), std::string::npos) << text;
  EXPECT_NE(err.find(ini + " is a FIFO"), std::string::npos) << err;
}

// The try with the simulated board copies the stored settings; a copy that
// cannot be made must not leave it on the defaults unsaid.
TEST(SettingsCheck, ASimulationCopyThatCannotBeMadeIsTold) {
  test::TempDir folder("settings-check");
  const std::string ini = IniPathFor(folder.path());
  std::ofstream(ini) << "[CPU]\nClk69=2000\n";
  std::string why;
  SimulationIniPath(ini, folder.path() + "/missing", &why);
  EXPECT_NE(why.find(ini), std::string::npos) << why;
  why.clear();
  test::TempDir own("settings-copy");
  SimulationIniPath(ini, own.path(), &why);
  EXPECT_EQ(why, "");
}

// A start-up that cannot tell whether another copy runs goes on, and says so.
TEST(SettingsCheck, AStartUpThatCannotGuardSaysSo) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
    const char* v = std::getenv(name);
    saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  test::TempDir program("start-up"), tmp("start-up-tmp");
  const std::string& tmp_path = tmp.path();
  // The user's folder in the temporary folder is open to all, and the cache
  // folder is a file.
  const std::string taken = tmp_path + "/kakikomi-" + std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(taken.c_str(), 0777), 0);
  std::ofstream(tmp_path + "/cache") << "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", tmp_path.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmp_path + "/cache").c_str(), 1);
  {
    SingleInstance lock(program.path());
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(BeginStartUp(program.path(), lock, dialogs));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string& text = dialogs.boxes[0].text;
    EXPECT_EQ(text.rfind("二重起動を防げません。\n", 0), 0u) << text;
    EXPECT_NE(text.find(taken), std::string::npos) << text;
    EXPECT_NE(err.find("cannot tell whether another copy runs"), std::string::npos) << err;
  }
  std::filesystem::current_path(cwd);
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
}

}  // namespace
}  // namespace kakikomi::window
