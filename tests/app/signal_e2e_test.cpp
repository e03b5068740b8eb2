// The real kakikomi, offscreen, against kakikomi-sim on a pseudo-terminal:
// a termination signal while the boot-mode reminder is up ends the program
// with 128 + the signal and the board sees not a byte. Runs in real time.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "settings/program_folder.h"

namespace kakikomi::app {
namespace {

namespace fs = std::filesystem;

// Reads the process's stderr until a line starting with prefix, for at most
// limit_ms; what it read goes to seen.
bool WaitForLine(QProcess& p, const QByteArray& prefix, QByteArray* seen, int limit_ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < limit_ms) {
    while (p.canReadLine()) {
      const QByteArray line = p.readLine();
      *seen += line;
      if (line.startsWith(prefix)) return true;
    }
    if (p.state() != QProcess::Running) return false;
    p.waitForReadyRead(100);
  }
  return false;
}

TEST(RealProgram, ASignalWhileTheReminderIsUpEndsItWithoutWriting) {
  QTemporaryDir folder, link_folder;
  ASSERT_TRUE(folder.isValid() && link_folder.isValid());
  const std::string dir = folder.path().toStdString();
  const std::string link = link_folder.path().toStdString() + "/ttyBOARD";

  QProcess board;
  board.start(KAKIKOMI_SIM,
              {"--cpu", "3052F", "--link", QString::fromStdString(link), "--line-time"});
  QByteArray board_out;
  board.setReadChannel(QProcess::StandardOutput);
  ASSERT_TRUE(board.waitForStarted(5000));
  ASSERT_TRUE(WaitForLine(board, "READY", &board_out)) << board_out.toStdString();

  // A board on COM1, its chip chosen, the writer and a program at hand: a
  // write that started would go through.
  std::ofstream(IniPathFor(dir)) << "[COM]\nCOM1=" << link << "\n[CPU]\nCPUName= 1\n[File]\n"
                                 << "FLASHFileName=" KAKIKOMI_FIXTURES_DIR "/h8prog/blink.mot\n";
  fs::copy_file(KAKIKOMI_WRITERS_DIR "/RAMWR52.MOT", dir + "/RAMWR52.MOT");

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_PLUGIN_PATH", KAKIKOMI_TEST_PLUGINS);
  env.insert("QT_QPA_GENERIC_PLUGINS", "kakikomi_box_watch");
  program.setProcessEnvironment(env);
  program.setReadChannel(QProcess::StandardError);
  program.start(KAKIKOMI_APP, {"--dir", folder.path()});
  ASSERT_TRUE(program.waitForStarted(5000));
  QByteArray err;
  ASSERT_TRUE(WaitForLine(
      program, QByteArray("BOX ") + "ブート・モードにしてリセット・スタートしてください。", &err))
      << err.toStdString();

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  const bool ended = program.waitForFinished(10000);
  err += program.readAllStandardError();
  if (!ended) program.kill();
  ASSERT_TRUE(ended) << "still running after the signal: " << err.toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 128 + SIGTERM) << err.toStdString();
  // No box came after the reminder: the write never started.
  EXPECT_EQ(err.count("BOX "), 1) << err.toStdString();

  board.terminate();
  ASSERT_TRUE(board.waitForFinished(5000));
  board_out += board.readAllStandardOutput();
  EXPECT_NE(board_out.indexOf(" 0 bytes from the host"), -1) << board_out.toStdString();
  EXPECT_NE(board_out.indexOf(" 0 bytes programmed"), -1) << board_out.toStdString();
}

}  // namespace
}  // namespace kakikomi::app
