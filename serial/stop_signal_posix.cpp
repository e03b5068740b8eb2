#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "serial/stop_signal.h"

namespace kakikomi {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::Request() {
  requested_.store(true, std::memory_order_release);
  // eventfd's write is async-signal-safe; the counter stays non-zero, so
  // every later wait on the descriptor returns at once as well.
  if (fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }
}

}  // namespace kakikomi
