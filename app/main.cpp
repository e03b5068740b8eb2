// kakikomi, the desktop program.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "app/dialogs.h"
#include "app/flash_window.h"
#include "app/japanese_qt.h"
#include "app/logic/write_runner.h"
#include "app/program.h"
#include "app/simulated_target.h"
#include "flashwrite/flash_writer.h"
#include "serial/clock.h"
#include "serial/line_watch.h"
#include "serial/system_port.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/single_instance.h"
#include "settings/termination_notice.h"

namespace {

// Out of memory: a message and exit 70, never an abort. It runs where new
// fails, since an exception thrown inside Qt's event loop would not reach
// main.
[[noreturn]] void OutOfMemory() {
  // stderr has no buffer to allocate.
  std::fputs("kakikomi: out of memory\n", stderr);
  std::_Exit(70);
}

// Qt's own options are of one dash and a word (-platform, -style); ours
// are of two, and -h.
bool HoldsQtOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.size() > 2 && a[0] == '-' && a[1] != '-') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  using namespace kakikomi;
  using namespace kakikomi::app;
  // The command line is read before the application object, which needs a
  // display: --help in a terminal without one must print, not abort in the
  // platform plugin. Only a line that holds Qt's own single-dash options
  // needs the application object to take them out first.
  app::ProgramOptions options;
  std::string error;
  std::optional<QApplication> application;
  bool parsed = ParseProgramOptions(std::vector<std::string>(argv, argv + argc), &options, &error);
  if (!parsed && HoldsQtOptions(argc, argv)) {
    application.emplace(argc, argv);
    error.clear();
    options = {};
    parsed = ParseProgramOptions(std::vector<std::string>(argv, argv + argc), &options, &error);
  }
  if (!parsed) {
    std::fprintf(stderr, "kakikomi: %s\n\n%s", error.c_str(), ProgramUsage().c_str());
    return 64;
  }
  if (!options.print.empty()) {
    std::fputs(options.print.c_str(), stdout);
    return 0;
  }
  if (!application) application.emplace(argc, argv);
  if (InstallJapaneseQtTranslations(*application) == nullptr) {
    std::fputs(
        "kakikomi: Qt's Japanese translations are not installed (qt6-translations-l10n); "
        "its own buttons stay in English\n",
        stderr);
  }
  std::string folder_error;
  const std::string folder = ProgramFolder(options.dir, &folder_error);
  if (!folder_error.empty()) std::fprintf(stderr, "kakikomi: %s\n", folder_error.c_str());

  QtDialogs dialogs;
  using window::FlashWriterRunner;
  using window::WindowOperator;
  SingleInstance lock(folder);
  if (!BeginStartUp(folder, lock, dialogs)) return 1;
  if (!SettingsReadable(IniPathFor(folder), dialogs)) return 1;

  // A try with the simulated board must not leave its chip, port handle and
  // demo file in the real board's settings: it works on a copy of its own.
  std::optional<QTemporaryDir> simulation_settings;
  std::string ini = IniPathFor(folder);
  if (options.simulate) {
    simulation_settings.emplace();
    if (!simulation_settings->isValid()) {
      std::fputs("kakikomi: no temporary folder for the simulation's settings\n", stderr);
      return 1;
    }
    std::string why;
    ini = SimulationIniPath(ini, simulation_settings->path().toStdString(), &why);
    if (!why.empty()) {
      std::fprintf(stderr, "kakikomi: %s\n", why.c_str());
      return 1;
    }
  }
  Settings settings(ini);
  // The window keeps the value it holds and shows no box for it; the reason
  // still reaches whoever started it from a terminal.
  settings.OnWriteFailure = [](const std::string& why) {
    std::fprintf(stderr, "kakikomi: a setting was not saved: %s\n", why.c_str());
  };
  Flash window(settings, dialogs);
  dialogs.SetMainWindow(&window);
  // Before anything is started that a signal must take along (the simulated
  // board): a signal that comes early is then carried out once the event
  // loop runs. It closes the window as its close box does, so a write stops
  // at its next wait with the port closed and everything the program made
  // (the simulator and its link folder) goes with it.
  TerminationNotice termination([&window](int signal) {
    QMetaObject::invokeMethod(
        &window, [&window, signal] { EndOnTermination(window, signal); }, Qt::QueuedConnection);
  });
  WindowOperator op(window.logic(), settings);
  // The write runs on a thread of its own and blocks in the port; the
  // window's event loop goes on beside it.
  SystemPort system_port;
  LineWatch watch(system_port);
  op.SetLineWatch(&watch);
  MonotonicClock clock;
  FlashWriter writer(watch, clock, &window.Stop());
  FlashWriterRunner runner(writer, op, window.logic(), settings, folder,
                           options.simulate ? SimWritersFolder() : std::string());
  runner.writer_folder_chosen = [&op](const std::string& f) { op.SetWriterFolder(f); };

  std::unique_ptr<SimulatedTarget> simulated;
  if (options.simulate) {
    simulated = std::make_unique<SimulatedTarget>(*options.simulate);
    if (!AttachSimulatedTarget(*simulated, *options.simulate, settings, runner, dialogs)) {
      return 1;
    }
  }

  window.SetWriteRunner(&runner);
  window.SetFatalEnd([](int status) { QCoreApplication::exit(status); });
  window.Load();
  if (simulated) window::SetUpWindowForSimulation(window.logic(), *options.simulate);
  if (options.file) window.OfferFile(*options.file);
  window.show();
  const int status = application->exec();
  // A signal that ended a write ends the program as it ends the command
  // line's: 128 + the signal, whatever the window's close gave.
  return window.SignalExitStatus().value_or(status);
}
