// The window with a Mon0.ini that is there but cannot be read: it ends at
// start-up with a box that says why, before any board or port is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "scripted_dialogs.h"
#include "settings/program_folder.h"
#include "settings/single_instance.h"

namespace kakikomi::app {
namespace {

using testing::ScriptedDialogs;

TEST(SettingsCheck, AnUnreadableFileIsToldInABoxAndAReadableOneIsNot) {
  QTemporaryDir folder;
  const std::string ini = IniPathFor(folder.path().toStdString());
  ScriptedDialogs dialogs;
  EXPECT_TRUE(SettingsReadable(ini, dialogs)) << "an absent file gives the defaults";
  std::ofstream(ini) << "[CPU]\nCPUName= 1\n";
  EXPECT_TRUE(SettingsReadable(ini, dialogs));
  EXPECT_TRUE(dialogs.messages.empty());

  std::filesystem::remove(ini);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SettingsReadable(ini, dialogs));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  const std::string text = dialogs.messages[0].text.toStdString();
  EXPECT_EQ(text.rfind("設定ファイルを読めません。\n", 0), 0u) << text;
  EXPECT_NE(text.find(ini + " is a FIFO"), std::string::npos) << text;
  EXPECT_NE(text.find("--dir"), std::string::npos) << text;
  EXPECT_NE(err.find(ini + " is a FIFO"), std::string::npos) << err;
}

// The try with the simulated board copies the stored settings; a copy that
// cannot be made must not leave it on the defaults unsaid.
TEST(SettingsCheck, ASimulationCopyThatCannotBeMadeIsTold) {
  QTemporaryDir folder;
  const std::string ini = IniPathFor(folder.path().toStdString());
  std::ofstream(ini) << "[CPU]\nClk69=2000\n";
  std::string why;
  SimulationIniPath(ini, folder.path().toStdString() + "/missing", &why);
  EXPECT_NE(why.find(ini), std::string::npos) << why;
  why.clear();
  QTemporaryDir own;
  SimulationIniPath(ini, own.path().toStdString(), &why);
  EXPECT_EQ(why, "");
}

// The whole program: with a folder in Mon0.ini's place it says why and
// waits in its box; the simulated board, started after the check, never
// comes up.
TEST(SettingsCheck, TheProgramStopsBeforeTheBoardComesUp) {
  QTemporaryDir folder, tmp;
  ASSERT_TRUE(folder.isValid() && tmp.isValid());
  const std::string ini = IniPathFor(folder.path().toStdString());
  ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TMPDIR", tmp.path());  // where the simulator's link folder would be made
  program.setProcessEnvironment(env);
  program.start(KAKIKOMI_APP, {"--simulate", "3052F", "--dir", folder.path()});
  ASSERT_TRUE(program.waitForStarted(5000));
  std::string err;
  for (int i = 0; i < 100 && err.find(ini) == std::string::npos; ++i) {
    program.waitForReadyRead(100);
    err += program.readAllStandardError().toStdString();
  }
  EXPECT_NE(err.find(ini + " is a folder"), std::string::npos) << err;
  bool board_up = false;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path().toStdString(), ec))
    board_up = board_up || e.path().filename() == "ttySIM";
  EXPECT_FALSE(board_up);
  EXPECT_EQ(program.state(), QProcess::Running) << "the box is shown until it is answered";
  program.kill();
  program.waitForFinished(5000);
}

// A start-up that cannot tell whether another copy runs goes on, and says so.
TEST(SettingsCheck, AStartUpThatCannotGuardSaysSo) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
    const char* v = std::getenv(name);
    saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  QTemporaryDir program, tmp;
  const std::string tmp_path = tmp.path().toStdString();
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
    SingleInstance lock(program.path().toStdString());
    ScriptedDialogs dialogs;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(BeginStartUp(program.path().toStdString(), lock, dialogs));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string text = dialogs.messages[0].text.toStdString();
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
}  // namespace kakikomi::app
