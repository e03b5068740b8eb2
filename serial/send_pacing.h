// How a send is held until its bytes are on the line. A drain asks a USB
// adapter whether its transmitter is empty, a request of a millisecond or
// more per send: a dialogue of one-byte sends would pay it on every byte.
// So sends are paced by the clock instead, the bytes' line time counted
// from when the line was free; only a line whose output flow control can
// hold bytes back waits for the driver's queue and drains, so that the send
// does not outlive its write limit unnoticed.
//
// Without flow control the hold is taken late: a send waits until the
// sends before it are out (AwaitFree), is handed over and returns; its own
// line time is waited for by whatever next needs the line free (the next
// send, a change of the line's settings, its close). A dialogue that sends
// a byte and then waits for its echo thus blocks once per byte, in the
// wait, not in a sleep before it as well.
#pragma once

#include <cstdint>

#include "serial/port.h"

namespace kakikomi {

class SendPacing {
 public:
  virtual ~SendPacing() = default;

  // Holds a send of count bytes, handed to the system from start on, until
  // they are out; false when they did not get out by give_up (all in
  // microseconds of the pacing's clock).
  bool Hold(const LineFrame& frame, int64_t start, int count, int64_t give_up);
  // Waits until the bytes of the sends before have had their line time.
  void AwaitFree();
  // Counts a send of count bytes handed over at start as on the line from
  // when the line is free, without waiting for them.
  void Sent(const LineFrame& frame, int64_t start, int count);
  // When the last send's bytes end (or ended) on the line.
  int64_t LineFree() const { return line_free_us_; }

 protected:
  virtual int64_t Now() = 0;
  virtual void SleepUntil(int64_t us) = 0;
  // Bytes the driver still holds; 0 or less when none or unknown.
  virtual int Queued() = 0;
  // Waits until the driver's transmitter is empty; false when it failed.
  virtual bool Drain() = 0;

 private:
  int64_t line_free_us_ = 0;
};

}  // namespace kakikomi
