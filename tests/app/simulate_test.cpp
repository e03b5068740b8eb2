// kakikomi --simulate as main puts it together: the simulator program on a
// pseudo-terminal, the termios port and the real clock. Runs in real time.
// How the window sets a try up (the chip, the demo file, the copy of the
// settings) is the window logic's, tested in tests/window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/flash_window.h"
#include "app/logic/window_operator.h"
#include "app/logic/write_runner.h"
#include "app/program.h"
#include "app/simulated_target.h"
#include "flashwrite/flash_writer.h"
#include "scripted_dialogs.h"
#include "serial/clock.h"
#include "serial/posix_port.h"
#include "serial/serial_link.h"
#include "settings/program_folder.h"

namespace kakikomi::app {
namespace {

using testing::Find;
using testing::ScriptedDialogs;

// The window as main puts it together for --simulate 3052F, with blink.mot
// in Text1 and a program folder without writers of its own.
struct SimulatedWindow {
  SimulatedWindow() {
    settings.WriteIniString("CPU", "CPUName", NumberText(1));
    settings.WriteIniString("File", "FLASHFileName", KAKIKOMI_FIXTURES_DIR "/h8prog/blink.mot");
    runner.after_write = [this](const WriteResult& r) { result = r; };
  }
  // The simulator started and the window shown; false when it did not start.
  bool Attach() {
    if (!AttachSimulatedTarget(target, Chip::H8_3052F, settings, runner, dialogs)) {
      return false;
    }
    window.SetWriteRunner(&runner);
    window.Load();
    window.show();
    return true;
  }
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  Settings settings{IniPathFor(dir)};
  ScriptedDialogs dialogs;
  Flash window{settings, dialogs};
  window::WindowOperator op{window.logic(), settings};
  PosixPort port;
  MonotonicClock clock;
  FlashWriter writer{port, clock, &window.Stop()};
  window::FlashWriterRunner runner{writer, op, window.logic(), settings, dir, SimWritersFolder()};
  SimulatedTarget target{Chip::H8_3052F};
  WriteResult result;
};

TEST(Simulate, TwoWritesInARowSucceedWithTheStandInWriters) {
  SimulatedWindow w;
  ScriptedDialogs& dialogs = w.dialogs;
  Flash& window = w.window;
  WriteResult& result = w.result;
  const std::string& dir = w.dir;
  // The program folder has no writers: the ones shipped for the simulator
  // are used.
  ASSERT_FALSE(SimWritersFolder().empty());
  ASSERT_FALSE(std::filesystem::exists(dir + "/RAMWR52.MOT"));
  ASSERT_TRUE(w.Attach()) << (dialogs.messages.empty()
                                  ? ""
                                  : dialogs.messages.back().text.toStdString());

  const QString success = QString::fromUtf8("書き込みが成功しました。");
  for (int write = 0; write < 2; ++write) {
    QTest::mouseClick(Find<QPushButton>(window, "Write0"), Qt::LeftButton);
    ASSERT_TRUE(testing::WaitForWrite(window));
    ASSERT_EQ(dialogs.messages.back().text, success) << "write " << write << ": " << result.message;
    // Only the stand-in folder holds the writer the write succeeded with.
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(std::filesystem::exists(dir + "/RAMWR52.MOT"));
  }
}

// The stop question left open for 5 s of real time in the middle of a write
// on a real pseudo-terminal, then answered No: the write goes on beside the
// box and succeeds.
TEST(Simulate, AStopQuestionLeftOpenForFiveSecondsDoesNotFailTheWrite) {
  SimulatedWindow w;
  ScriptedDialogs& dialogs = w.dialogs;
  Flash& window = w.window;
  WriteResult& result = w.result;
  ASSERT_TRUE(w.Attach());

  const QString stop = QString::fromUtf8("書込み中です。中断しますか？");
  bool asked_while_writing = false;
  QElapsedTimer held;
  dialogs.on_message = [&](const testing::ShownMessage& m) {
    if (m.text != stop) return;
    asked_while_writing = window.Writing();
    held.start();
    QTest::qWait(5000);  // the box stays up; the window's events run
  };
  dialogs.answers.push_back(Answer::No);
  // End once the write is under way: the reminder has been answered and
  // the board is being talked to.
  QTimer::singleShot(200, &window, [&] {
    QTest::mouseClick(Find<QPushButton>(window, "Cancel"), Qt::LeftButton);
  });
  QTest::mouseClick(Find<QPushButton>(window, "Write0"), Qt::LeftButton);
  ASSERT_TRUE(testing::WaitForWrite(window));
  QTest::qWait(50);
  EXPECT_TRUE(asked_while_writing);
  EXPECT_GE(held.elapsed(), 5000);
  EXPECT_TRUE(result.success) << result.message;
  EXPECT_EQ(dialogs.messages.back().text, QString::fromUtf8("書き込みが成功しました。"));
  EXPECT_TRUE(window.isVisible());
}

TEST(Simulate, ATerminationSignalClosesTheProgramAndTakesTheBoardAlong) {
  QTemporaryDir folder, tmp;
  ASSERT_TRUE(folder.isValid() && tmp.isValid());
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TMPDIR", tmp.path());  // where the simulator's link folder is made
  program.setProcessEnvironment(env);
  program.start(KAKIKOMI_APP, {"--simulate", "3052F", "--dir", folder.path()});
  ASSERT_TRUE(program.waitForStarted(5000));

  auto links = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(tmp.path().toStdString(), ec))
      n += e.path().filename() == "ttySIM";
    return n;
  };
  for (int i = 0; i < 100 && links() == 0; ++i) QTest::qWait(100);
  ASSERT_EQ(links(), 1) << "the simulated board did not come up";

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(5000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal was not handled";
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(links(), 0) << "the link folder was left behind";
}

// A try with the simulated board leaves the real board's settings as they
// were: the chip it chooses is not stored over the real one, and a first
// start makes no settings file.
TEST(Simulate, TheRealBoardsSettingsAreLeftAsTheyWere) {
  const std::string stored =
      "[CPU]\nCPUName=1\n[File]\nFLASHFileName=/home/user/board.mot\n[COMPORT]\nhCommDev=7\n";
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "a stored file" : "no file");
    QTemporaryDir folder, tmp;
    ASSERT_TRUE(folder.isValid() && tmp.isValid());
    const std::string ini = IniPathFor(folder.path().toStdString());
    if (present) std::ofstream(ini, std::ios::binary) << stored;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp.path());
    program.setProcessEnvironment(env);
    program.start(KAKIKOMI_APP, {"--simulate", "3069F", "--dir", folder.path()});
    ASSERT_TRUE(program.waitForStarted(5000));
    auto up = [&] {
      std::error_code ec;
      for (const auto& e :
           std::filesystem::recursive_directory_iterator(tmp.path().toStdString(), ec))
        if (e.path().filename() == "ttySIM") return true;
      return false;
    };
    for (int i = 0; i < 100 && !up(); ++i) QTest::qWait(100);
    ASSERT_TRUE(up()) << "the simulated board did not come up";
    // The window has chosen the board's chip by now: it does so before the
    // event loop runs, and the board comes up before the window.
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    if (present) {
      std::ifstream in(ini, std::ios::binary);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(now, stored);
    } else {
      EXPECT_FALSE(std::filesystem::exists(ini));
    }
  }
}

}  // namespace
}  // namespace kakikomi::app
