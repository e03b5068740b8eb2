#include <windows.h>
// After windows.h, which it needs for its types.
#include <timeapi.h>

#include "serial/clock.h"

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

}  // namespace kakikomi
