// The window with a Mon0.ini that is there but cannot be read: it ends at
// start-up with a box that says why, before any board or port is touched.
// The checks themselves are the window logic's (tests/window).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "settings/program_folder.h"

namespace kakikomi::app {
namespace {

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

}  // namespace
}  // namespace kakikomi::app
