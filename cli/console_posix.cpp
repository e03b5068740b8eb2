#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "cli/console.h"
#include "serial/stop_signal.h"

namespace kakikomi::cli {

namespace {

volatile std::sig_atomic_t g_end = 0;
volatile std::sig_atomic_t g_resized = 0;
StopSignal* g_stop = nullptr;
extern "C" void OnEnd(int sig) {
  g_end = sig == SIGINT ? kEndInterrupt : sig == SIGHUP ? kEndHangUp : kEndTerminate;
  // Async-signal-safe: an atomic store and a write to its descriptor.
  if (g_stop != nullptr) g_stop->Request();
}
extern "C" void OnResize(int) { g_resized = 1; }

struct sigaction g_old_int, g_old_term, g_old_hup, g_old_winch;

}  // namespace

const char kUserFolderWords[] = "~/.config/kakikomi";

std::vector<std::string> SetUpConsole(int argc, char** argv) {
  // A reader of stdout that has gone (a pipe into head) must not end a
  // write half-way: the line is lost (EPIPE) and the write goes on, its
  // outcome told on stderr and in the exit status.
  std::signal(SIGPIPE, SIG_IGN);
  return std::vector<std::string>(argv, argv + argc);
}

EndWatch::EndWatch(StopSignal* stop) {
  g_stop = stop;
  struct sigaction sa {};
  sa.sa_handler = OnEnd;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
  // The terminal closing ends the write the same way, with the port closed.
  sigaction(SIGHUP, &sa, &g_old_hup);
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, &g_old_winch);
}

EndWatch::~EndWatch() {
  g_stop = nullptr;
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
  sigaction(SIGHUP, &g_old_hup, nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

int CaughtEnd() { return g_end; }

bool TakeResized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool WaitForEnter() {
  // The end is looked at between short waits: a signal caught does not
  // break a poll that restarts.
  while (!g_end) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    char ch = 0;
    const ssize_t n = ::read(STDIN_FILENO, &ch, 1);
    if (n == 0) return false;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n == 1 && ch == '\n') return true;
  }
  return false;
}

int StderrColumns(int fallback) {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}

}  // namespace kakikomi::cli
