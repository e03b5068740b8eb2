#include "serial/clock.h"

#include <time.h>

#include <cerrno>

namespace kakikomi {

namespace {
int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
// Milliseconds held in a signed 32-bit value wrap as the system counters do.
int32_t Wrap32(int64_t ms) { return static_cast<int32_t>(static_cast<uint32_t>(ms)); }
}  // namespace

int32_t MonotonicClock::TickCount() { return Wrap32(MonotonicMicros() / 1000 + tick_offset_); }
int32_t MonotonicClock::TimerMs() { return Wrap32(MonotonicMicros() / 1000 + timer_offset_); }
void MonotonicClock::SleepMicros(int64_t us) {
  if (us <= 0) return;
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int32_t VirtualClock::TickCount() { return Wrap32(now_us_ / 1000 + tick_offset_); }
int32_t VirtualClock::TimerMs() { return Wrap32(now_us_ / 1000 + timer_offset_); }

}  // namespace kakikomi
