// A stop asked for from outside a write (another thread, a signal handler)
// that the link's waits see at once: a read blocked in the system wakes on
// it, a pause ends on it.
#pragma once

#include <atomic>

namespace kakikomi {

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Thread-safe and async-signal-safe; asking again changes nothing.
  void Request();
  bool Requested() const { return requested_.load(std::memory_order_acquire); }
  // Readable once requested, for a port that waits on descriptors (POSIX);
  // -1 where there is none (Windows: a wait there lasts 100 ms at most, and
  // the link looks at Requested between two).
  int Descriptor() const { return fd_; }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> requested_{false};
  int fd_ = -1;
};

}  // namespace kakikomi
