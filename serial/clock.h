// The two millisecond clocks the transfer logic reads, and a way to hold the
// thread. Readings are signed 32-bit values that wrap like the system counters
// they stand for.
#pragma once

#include <cstdint>

namespace kakikomi {

class StopSignal;

// Readings are compared by their signed distance, so a deadline that lies
// beyond the counter's turn to negative values is still reached.
inline bool Past(int32_t reading, int32_t deadline) {
  return static_cast<int32_t>(static_cast<uint32_t>(reading) - static_cast<uint32_t>(deadline)) > 0;
}

// A reading moved on by ms, wrapping as the counter does.
inline int32_t AddMs(int32_t reading, int64_t ms) {
  return static_cast<int32_t>(static_cast<uint32_t>(reading) + static_cast<uint32_t>(ms));
}

// The milliseconds from an earlier reading to a later one, across a turn.
inline int32_t MsBetween(int32_t earlier, int32_t later) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// Milliseconds held in a signed 32-bit value wrap as the system counters do.
inline int32_t Wrap32Ms(int64_t ms) { return static_cast<int32_t>(static_cast<uint32_t>(ms)); }

class Clock {
 public:
  virtual ~Clock() = default;
  // The system tick count: used by WaitMs and ReceiveExact.
  virtual int32_t TickCount() = 0;
  // The multimedia timer: used for every other time limit.
  virtual int32_t TimerMs() = 0;
  // Holds the thread for about us microseconds (never spins).
  virtual void SleepMicros(int64_t us) = 0;
  // As SleepMicros, but a stop asked for (stop may be null) ends it early.
  virtual void SleepUnlessStopped(int64_t us, const StopSignal* stop) {
    (void)stop;
    SleepMicros(us);
  }
};

// The system's own clocks: on Linux both from CLOCK_MONOTONIC, on Windows the
// tick count from GetTickCount and the timer from timeGetTime, with the
// multimedia timer's resolution raised to 1 ms while the clock lives so
// that short pauses are not stretched to the 15.6 ms scheduler tick. The
// tick count can be given an offset so a test can place its turn to
// negative values.
class MonotonicClock final : public Clock {
 public:
  explicit MonotonicClock(int64_t tick_offset_ms = 0, int64_t timer_offset_ms = 0);
  ~MonotonicClock() override;
  MonotonicClock(const MonotonicClock&) = delete;
  MonotonicClock& operator=(const MonotonicClock&) = delete;
  int32_t TickCount() override;
  int32_t TimerMs() override;
  void SleepMicros(int64_t us) override;
  void SleepUnlessStopped(int64_t us, const StopSignal* stop) override;

 private:
  int64_t tick_offset_;
  int64_t timer_offset_;
};

// Virtual time for tests and the in-process simulated target: nothing moves
// until someone sleeps or advances it, so a 15-second limit passes in
// microseconds of real time.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t start_us = 0, int64_t tick_offset_ms = 0,
                        int64_t timer_offset_ms = 0)
      : now_us_(start_us), tick_offset_(tick_offset_ms), timer_offset_(timer_offset_ms) {}
  int32_t TickCount() override;
  int32_t TimerMs() override;
  void SleepMicros(int64_t us) override { Advance(us); }

  int64_t NowMicros() const { return now_us_; }
  void Advance(int64_t us) {
    if (us > 0) now_us_ += us;
  }
  void AdvanceTo(int64_t us) {
    if (us > now_us_) now_us_ = us;
  }

 private:
  int64_t now_us_;
  int64_t tick_offset_;
  int64_t timer_offset_;
};

}  // namespace kakikomi
