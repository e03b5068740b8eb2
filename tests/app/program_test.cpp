// The Qt program's own start and end: a termination signal closes the box
// that is open and the window with it, and the built program ends with the
// status of its command line, also with no display. The start-up steps
// themselves are the window logic's (tests/window).
#include "app/program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace kakikomi::app {
namespace {

// A termination signal while a message box is open: the box goes and the
// window with it, whatever the box asks. A box left open would keep the
// program alive with nothing on the screen.
TEST(Termination, ClosesTheOpenBoxAndTheWindow) {
  for (Buttons buttons : {Buttons::Ok, Buttons::YesNo, Buttons::AbortRetryIgnore}) {
    QWidget window;
    window.show();
    QtDialogs dialogs;
    bool still_open = false;
    QTimer::singleShot(10, [&window] { EndOnTermination(window, SIGTERM); });
    // A box the signal did not close is closed here, so the test ends.
    QTimer::singleShot(3000, [&still_open] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        still_open = true;
        box->hide();
        if (auto* d = qobject_cast<QDialog*>(box)) d->done(0);
      }
    });
    dialogs.SetMainWindow(&window);
    dialogs.Message("?", buttons, Icon::None);
    EXPECT_FALSE(still_open) << "the box stayed open";
    EXPECT_FALSE(window.isVisible());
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

// What only prints or refuses the command line needs no display: in a
// terminal without one the program must not end in the platform plugin.
TEST(ProgramArgs, PrintingAndRefusingNeedNoDisplay) {
  struct Case {
    QStringList args;
    int status;
    std::string out;  // its start
  };
  for (const Case& c : {Case{{"--help"}, 0, "usage: kakikomi"}, Case{{"--version"}, 0, "kakikomi "},
                        Case{{"--bogus"}, 64, ""}}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    program.setProcessEnvironment(env);
    program.start(KAKIKOMI_APP, c.args);
    ASSERT_TRUE(program.waitForFinished(10000)) << c.args.join(' ').toStdString();
    const std::string out = program.readAllStandardOutput().toStdString();
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(program.exitCode(), c.status) << c.args.join(' ').toStdString() << "\n" << err;
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
  }
}

}  // namespace
}  // namespace kakikomi::app
