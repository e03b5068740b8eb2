#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include "settings/termination_notice.h"

namespace kakikomi {

namespace {

// A signal handler may only write to a pipe; the thread at its other end is
// where the notice is told. Both live as long as the process: a signal can
// come at any moment, the notice's end included.
int g_pipe[2] = {-1, -1};
std::mutex g_mutex;
std::function<void(int)> g_notify;

// Each byte is a signal's number: all three are below 128.
void OnTerminationSignal(int sig) {
  const auto c = static_cast<unsigned char>(sig);
  (void)!::write(g_pipe[1], &c, 1);
}

void Listen() {
  for (;;) {
    unsigned char buf[16];
    const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A pipe that fails for another reason would fail again at once: stop
    // rather than turn a core on it.
    if (n <= 0) return;
    const std::lock_guard<std::mutex> hold(g_mutex);
    for (ssize_t i = 0; i < n && g_notify; ++i) g_notify(buf[i]);
  }
}

}  // namespace

TerminationNotice::TerminationNotice(std::function<void(int)> notify) {
  {
    const std::lock_guard<std::mutex> hold(g_mutex);
    g_notify = std::move(notify);
  }
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    // The handler must never wait for a full pipe: one byte unread already
    // tells the listener.
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread(Listen).detach();
  }
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  watching_ = true;
}

TerminationNotice::~TerminationNotice() {
  const std::lock_guard<std::mutex> hold(g_mutex);
  g_notify = nullptr;
}

}  // namespace kakikomi
