#include <windows.h>

#include <csignal>
#include <mutex>
#include <utility>

#include "settings/termination_notice.h"

namespace kakikomi {

namespace {

std::mutex g_mutex;
std::function<void(int)> g_notify;
// Set when the notice ends, which is when the program is on its way out.
HANDLE g_ended = nullptr;

// The system runs this on a thread of its own for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  {
    const std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_notify) return FALSE;
    g_notify(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
  }
  // After a close, log-off or shut-down the system ends the process as soon
  // as this returns; waiting here (within the system's few seconds) lets
  // the program close the port and end on its own.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    ::WaitForSingleObject(g_ended, 4000);
  }
  return TRUE;
}

}  // namespace

TerminationNotice::TerminationNotice(std::function<void(int)> notify) {
  {
    const std::lock_guard<std::mutex> hold(g_mutex);
    g_notify = std::move(notify);
  }
  if (g_ended == nullptr) g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_ended != nullptr) ::ResetEvent(g_ended);
  watching_ = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

TerminationNotice::~TerminationNotice() {
  {
    const std::lock_guard<std::mutex> hold(g_mutex);
    g_notify = nullptr;
  }
  if (watching_) ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (g_ended != nullptr) ::SetEvent(g_ended);
}

}  // namespace kakikomi
