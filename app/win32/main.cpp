// kakikomi.exe, the desktop program drawn with Win32.
#include <windows.h>
// After windows.h, which they need for their types: the formatter must not
// sort them above it.
// clang-format off
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/program.h"
#include "app/logic/write_runner.h"
#include "app/win32/dialogs.h"
#include "app/win32/flash_window.h"
#include "app/win32/in_process_board.h"
#include "app/win32/wide.h"
#include "flashwrite/flash_writer.h"
#include "serial/clock.h"
#include "serial/line_watch.h"
#include "serial/system_port.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/single_instance.h"
#include "settings/termination_notice.h"

namespace {

using namespace kakikomi;

// A program of the window kind has no console: what it prints goes to the
// console it was started from, if any.
void Print(FILE* stream, const std::string& text) {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* f = nullptr;
    freopen_s(&f, stream == stderr ? "CONOUT$" : "CONOUT$", "w", stream);
  }
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

std::vector<std::string> Arguments() {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(win32::Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  using namespace kakikomi::window;
  ProgramOptions options;
  std::string error;
  if (!ParseProgramOptions(Arguments(), &options, &error)) {
    Print(stderr, "kakikomi: " + error + "\n\n" + ProgramUsage());
    return 64;
  }
  if (!options.print.empty()) {
    Print(stdout, options.print);
    return 0;
  }
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  std::string folder_error;
  const std::string folder = ProgramFolder(options.dir, &folder_error);
  win32::Win32Dialogs dialogs;
  SingleInstance lock(folder);
  if (!BeginStartUp(folder, lock, dialogs)) return 1;
  if (!SettingsReadable(IniPathFor(folder), dialogs)) return 1;

  // A try with the simulated board works on a copy of the settings, so its
  // chip, handle and demo file stay out of the real board's.
  std::string ini = IniPathFor(folder);
  std::filesystem::path simulation_folder;
  if (options.simulate) {
    std::error_code ec;
    simulation_folder = std::filesystem::temp_directory_path(ec) /
                        ("kakikomi-simulate-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(simulation_folder, ec);
    std::string why;
    ini = SimulationIniPath(ini, simulation_folder.string(), &why);
    if (!why.empty()) {
      dialogs.Message(why, Buttons::Ok, Icon::Exclamation);
      return 1;
    }
  }
  Settings settings(ini);
  win32::Win32Flash window(settings, dialogs);
  if (!window.Create(show)) return 1;
  dialogs.SetMainWindow(window.hwnd());
  TerminationNotice termination([&window](int signal) {
    window.Post([&window, signal] { window.logic().EndBySignal(signal); });
  });

  SystemPort system_port;
  VirtualClock virtual_clock;
  std::unique_ptr<win32::InProcessBoard> board;
  if (options.simulate)
    board = std::make_unique<win32::InProcessBoard>(*options.simulate, virtual_clock);
  PortServices& port = board ? static_cast<PortServices&>(*board) : system_port;
  LineWatch watch(port);
  MonotonicClock monotonic;
  Clock& clock = board ? static_cast<Clock&>(virtual_clock) : monotonic;
  WindowOperator op(window.logic(), settings);
  op.SetLineWatch(&watch);
  FlashWriter writer(watch, clock, &window.logic().Stop());
  FlashWriterRunner runner(writer, op, window.logic(), settings, folder,
                           options.simulate ? SimWritersFolder() : std::string());
  runner.writer_folder_chosen = [&op](const std::string& f) { op.SetWriterFolder(f); };
  if (board) {
    runner.device_override = "simulated board";
    // A board reset into boot mode, as the reminder asks of a real one; the
    // 3069F's runs at the clock stored under Clk69.
    runner.before_write = [&board, &settings](Chip chip) {
      board->Reset(SimulatedBoardClock(chip, settings).value_or(20.0));
    };
  }
  int exit_status = 0;
  window.logic().SetWriteRunner(&runner);
  window.logic().SetFatalEnd([&exit_status, &window](int status) {
    exit_status = status;
    DestroyWindow(window.hwnd());
  });
  window.logic().Load();
  if (options.simulate) SetUpWindowForSimulation(window.logic(), *options.simulate);
  if (options.file) window.logic().OfferFile(*options.file);
  const int status = window.RunMessages();
  if (!simulation_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(simulation_folder, ec);
  }
  return window.logic().SignalExitStatus().value_or(exit_status != 0 ? exit_status : status);
}
