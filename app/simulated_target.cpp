/*
 * Runs the simulator program as a child process and puts its pseudo-terminal in the place of the
 * serial port. Start ends any earlier run, launches the program and reads its output until a line
 * beginning with READY arrives. AttachSimulatedTarget points the runner at the link, starts the
 * board once at once, and leaves the same start step with the runner for use before a write.
 */
#include "app/simulated_target.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include "app/dialogs.h"
#include "app/flash_window.h"
#include "app/logic/write_runner.h"
#include "app/program.h"
#include "serial/serial_link.h"
#include "settings/board_process.h"
#include "settings/program_folder.h"
#include "settings/settings.h"

namespace kakikomi::app {

SimulatedTarget::SimulatedTarget(Chip chip) : chip_(chip) {
  link_ = (folder_.path() + "/ttySIM").toStdString();
  // Its error output goes straight to this program's; standard output stays in the pipe, where
  // Start looks for READY.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The board goes when the program goes, however the program ends.
#if defined(Q_OS_UNIX)
  process_.setChildProcessModifier([] { EndWithStarter(); });
#endif
}

SimulatedTarget::~SimulatedTarget() { Stop(); }

std::string SimulatedTarget::Program() { return ExecutableFolder() + "/kakikomi-sim"; }

bool SimulatedTarget::Start(std::optional<double> clock_mhz, std::string* error) {
  Stop();
  if (!SimulatedBoardRuns(error)) return false;
  if (!folder_.isValid()) {
    *error = "no temporary folder for the simulator's link";
    return false;
  }
  const std::string_view cpu = RowOf(chip_).menu_caption;
  QStringList args{"--cpu", QString::fromUtf8(cpu.data(), static_cast<qsizetype>(cpu.size())),
                   "--link", QString::fromStdString(link_), "--line-time"};
  if (clock_mhz) args << "--clock" << QString::number(*clock_mhz);
  process_.start(QString::fromStdString(Program()), args);
  if (!process_.waitForStarted(5000)) {
    *error = Program() + ": " + process_.errorString().toStdString();
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  QByteArray seen;
  while (waited.elapsed() < 10000) {
    // Full lines are taken before the state is looked at, so what a child wrote just before it
    // ended still reaches the error text.
    if (process_.canReadLine()) {
      const QByteArray line = process_.readLine();
      seen += line;
      if (line.startsWith("READY")) return true;
      continue;
    }
    if (process_.state() != QProcess::Running) break;
    // Wakes at least every 200 ms, so the 10 second limit holds even for a silent child.
    process_.waitForReadyRead(200);
  }
  *error = Program() + " did not report READY" +
           (seen.isEmpty() ? std::string() : ": " + seen.trimmed().toStdString());
  Stop();
  return false;
}

void SimulatedTarget::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // Up to 3 seconds to end by itself, then it is killed.
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(1000);
  }
}

bool AttachSimulatedTarget(SimulatedTarget& target, Chip board, const Settings& settings,
                           window::FlashWriterRunner& runner, window::Dialogs& dialogs) {
  // Stays valid over restarts, since the link's path is fixed when target is made.
  runner.device_override = target.Link();
  // The runner keeps a copy of this lambda, which holds references: target, settings and dialogs
  // must outlive its use there.
  auto start = [&target, board, &settings, &dialogs] {
    std::string why;
    if (target.Start(window::SimulatedBoardClock(board, settings), &why)) return true;
    dialogs.Message("シミュレータを起動できません。\n" + why, Buttons::Ok, Icon::Exclamation);
    return false;
  };
  if (!start()) return false;
  runner.before_write = [start](Chip) {
    if (!start()) throw ProgramEnded(EndReason::PortOpenFailed, "the simulator did not start");
  };
  return true;
}

}  // namespace kakikomi::app
