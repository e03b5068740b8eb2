#include <windows.h>
// After windows.h, which it needs for its types.
#include <timeapi.h>

#include <algorithm>

#include "serial/clock.h"
#include "serial/stop_signal.h"

namespace kakikomi {

MonotonicClock::MonotonicClock(int64_t tick_offset_ms, int64_t timer_offset_ms)
    : tick_offset_(tick_offset_ms), timer_offset_(timer_offset_ms) {
  timeBeginPeriod(1);
}
MonotonicClock::~MonotonicClock() { timeEndPeriod(1); }

int32_t MonotonicClock::TickCount() { return Wrap32Ms(int64_t{GetTickCount()} + tick_offset_); }
int32_t MonotonicClock::TimerMs() { return Wrap32Ms(int64_t{timeGetTime()} + timer_offset_); }

void MonotonicClock::SleepMicros(int64_t us) {
  if (us <= 0) return;
  // Sleep counts whole milliseconds; rounding down would turn the link's
  // sub-millisecond holds into a spin of Sleep(0) calls.
  Sleep(static_cast<DWORD>((us + 999) / 1000));
}

void MonotonicClock::SleepUnlessStopped(int64_t us, const StopSignal* stop) {
  if (stop == nullptr) {
    SleepMicros(us);
    return;
  }
  // Slices of 10 ms that look at the stop between them, as the port's
  // waits do.
  constexpr int64_t kSliceUs = 10000;
  for (int64_t left = us; left > 0 && !stop->Requested(); left -= kSliceUs) {
    SleepMicros(std::min(left, kSliceUs));
  }
}

}  // namespace kakikomi
