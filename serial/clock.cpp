/*
 * Derives both virtual readings from one microsecond count, each with its own offset.
 */
#include "serial/clock.h"

namespace kakikomi {

int32_t VirtualClock::TickCount() { return Wrap32Ms(now_us_ / 1000 + tick_offset_); }
int32_t VirtualClock::TimerMs() { return Wrap32Ms(now_us_ / 1000 + timer_offset_); }

}  // namespace kakikomi
