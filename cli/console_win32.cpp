#include <windows.h>
// After windows.h, which it needs for its types.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/console.h"
#include "serial/stop_signal.h"

namespace kakikomi::cli {

namespace {

std::atomic<int> g_end{0};
// Asked for from the system's event thread; the write's waits watch it.
std::atomic<StopSignal*> g_stop{nullptr};
std::atomic<bool> g_resized{false};
// Set while a watch lives; the handler of a closing console waits on it.
HANDLE g_watch_gone = nullptr;
UINT g_old_output_cp = 0;
DWORD g_old_error_mode = 0;
bool g_error_mode_set = false;
SHORT g_last_columns = 0;

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the NUL the count included
  return s;
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_end = kEndInterrupt;
      if (StopSignal* stop = g_stop.load()) stop->Request();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_end = event == CTRL_CLOSE_EVENT ? kEndHangUp : kEndTerminate;
      if (StopSignal* stop = g_stop.load()) stop->Request();
      // The process ends when this returns: hold it until the write has
      // closed the port and the watch is gone (the system gives about five
      // seconds before it ends the process anyway).
      if (g_watch_gone != nullptr) WaitForSingleObject(g_watch_gone, 4500);
      return TRUE;
    default:
      return FALSE;
  }
}

void PutBackConsole() {
  if (g_old_output_cp != 0) SetConsoleOutputCP(g_old_output_cp);
  if (g_error_mode_set) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), g_old_error_mode);
}

SHORT ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace

const char kUserFolderWords[] = "%APPDATA%\\kakikomi";

std::vector<std::string> SetUpConsole(int argc, char** argv) {
  // The console window outlives the program: its code page and mode are
  // put back.
  const UINT cp = GetConsoleOutputCP();
  if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) g_old_output_cp = cp;
  // The progress bar clears the rest of its line with an escape sequence,
  // which a console takes only when asked to.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode) &&
      SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    g_old_error_mode = mode;
    g_error_mode_set = true;
  }
  if (g_old_output_cp != 0 || g_error_mode_set) std::atexit(PutBackConsole);
  // argv holds the arguments in the ANSI code page, which cannot hold every
  // file name; the wide command line can.
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

EndWatch::EndWatch(StopSignal* stop) {
  g_stop = stop;
  g_watch_gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_last_columns = ConsoleColumns();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

EndWatch::~EndWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_stop = nullptr;
  if (g_watch_gone != nullptr) SetEvent(g_watch_gone);
}

int CaughtEnd() { return g_end; }

bool TakeResized() {
  // The console tells a change of size only to a program that reads its
  // input events; the width is asked at each redraw instead.
  const SHORT now = ConsoleColumns();
  if (now == g_last_columns) return g_resized.exchange(false);
  g_last_columns = now;
  return true;
}

bool WaitForEnter() {
  // Ctrl-C ends a console's read of a line; the end caught tells it apart.
  for (int ch; (ch = std::getchar()) != EOF;) {
    if (g_end.load() != 0) return false;
    if (ch == '\n') return true;
  }
  return false;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StderrColumns(int fallback) {
  const SHORT columns = ConsoleColumns();
  return columns > 0 ? columns : fallback;
}

}  // namespace kakikomi::cli
