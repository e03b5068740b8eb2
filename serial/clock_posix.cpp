/*
 * Reads both millisecond clocks from one monotonic microsecond count, each shifted by its own
 * offset and wrapped to 32 bits. A pause runs its full length or, given a stop with a descriptor,
 * ends once that descriptor turns readable.
 */
#include <poll.h>
#include <time.h>

#include <cerrno>

#include "serial/clock.h"
#include "serial/stop_signal.h"

namespace kakikomi {

namespace {
int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
}  // namespace

MonotonicClock::MonotonicClock(int64_t tick_offset_ms, int64_t timer_offset_ms)
    : tick_offset_(tick_offset_ms), timer_offset_(timer_offset_ms) {}
MonotonicClock::~MonotonicClock() = default;

int32_t MonotonicClock::TickCount() { return Wrap32Ms(MonotonicMicros() / 1000 + tick_offset_); }
int32_t MonotonicClock::TimerMs() { return Wrap32Ms(MonotonicMicros() / 1000 + timer_offset_); }
void MonotonicClock::SleepMicros(int64_t us) {
  if (us <= 0) return;
  // 1500000 us becomes 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  // nanosleep writes the time left back into ts, so after a signal the pause resumes instead of
  // starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void MonotonicClock::SleepUnlessStopped(int64_t us, const StopSignal* stop) {
  if (stop == nullptr || stop->Descriptor() < 0) {
    SleepMicros(us);
    return;
  }
  // The stop's descriptor becomes readable when it is asked for: the sleep
  // is a wait on it with the pause as its limit.
  const int64_t until = MonotonicMicros() + us;
  // left is worked out anew from the fixed end, so a signal that cuts a wait short does not
  // lengthen the pause.
  for (int64_t left = us; left > 0 && !stop->Requested(); left = until - MonotonicMicros()) {
    pollfd p{stop->Descriptor(), POLLIN, 0};
    const timespec ts{static_cast<time_t>(left / 1000000),
                      static_cast<long>((left % 1000000) * 1000)};
    if (ppoll(&p, 1, &ts, nullptr) > 0) return;
  }
}

}  // namespace kakikomi
