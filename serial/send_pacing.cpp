#include "serial/send_pacing.h"

#include <algorithm>

namespace kakikomi {

bool SendPacing::Hold(const LineFrame& frame, int64_t start, int count, int64_t give_up) {
  if (frame.xon_xoff) {
    // Output held by XOFF must not keep the send past its limit: wait for
    // the queue first, within the limit, then for the last frame.
    for (int queued; (queued = Queued()) > 0;) {
      if (Now() >= give_up) return false;
      SleepUntil(Now() + std::min<int64_t>(1000, LineTimeMicros(frame, queued)));
    }
    if (!Drain()) return false;
  }
  // Drivers that report bytes gone while they are still on the wire (a
  // pseudo-terminal, USB adapters) would let a caller queue faster than
  // the line runs: hold until the bytes' line time has passed.
  const int64_t ends = std::max(start, line_free_us_) + LineTimeMicros(frame, count);
  SleepUntil(ends);
  line_free_us_ = std::max(ends, Now());
  return true;
}

void SendPacing::AwaitFree() {
  if (line_free_us_ > Now()) SleepUntil(line_free_us_);
}

void SendPacing::Sent(const LineFrame& frame, int64_t start, int count) {
  line_free_us_ = std::max(start, line_free_us_) + LineTimeMicros(frame, count);
}

}  // namespace kakikomi
