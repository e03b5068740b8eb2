/*
 * Plays a serial port over the simulated target in virtual time. Write moves the clock on by each
 * byte's line time and hands the byte to the target; Pump moves the target's bytes that are due
 * into system_, from which Read takes them. Nothing here sleeps: waiting means advancing the
 * shared clock. Open comes first, and the handle it gives is checked by every other call that
 * takes one, until Close ends it and drops what was unread.
 */
#include <algorithm>

#include "serial/stop_signal.h"
#include "sim/sim.h"

namespace kakikomi::sim {

// The target is paced just when Write is, so either both directions take line time or neither
// does.
SimPort::SimPort(Options options, VirtualClock& clock, bool line_time)
    : target_(std::move(options)), clock_(clock), line_time_(line_time) {
  target_.SetPaced(line_time);
  frame_ = LineFrame{.rate = 9600};
  target_.SetLine(frame_.rate, frame_.data_bits, frame_.parity, frame_.stop_bits);
}

Target& SimPort::target() { return target_; }
bool SimPort::is_open() const { return open_; }
bool SimPort::Valid(int handle) const { return open_ && handle == handle_; }

int SimPort::Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
                  std::string* reason) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return -1;
  };
  // These three refusals come before any state changes, so they count neither as an opening nor as
  // a closing.
  if (!fail_open.empty()) return fail(fail_open);
  if (!only_device.empty() && device != only_device) return fail("No such file or directory");
  if (open_) return fail("Device or resource busy");
  open_ = true;
  ++opens;
  // A new number for each opening, 101 for the first, so a handle kept from before a Close is not
  // valid after the next Open.
  handle_ = 100 + opens;
  system_.clear();
  // The port is already marked open here because Close and Configure check the handle. Failures
  // from here on go through Close, which keeps opens and closes in step.
  if (settings.system_input_queue <= 0 || settings.system_output_queue <= 0) {
    Close(handle_);
    return kSetupFailed;
  }
  settings_ = settings;
  if (!Configure(handle_, settings, frame)) {
    Close(handle_);
    return kRefused;
  }
  return handle_;
}

// Frame and target change only after all checks have passed, so a refused setting leaves the old
// line in force.
bool SimPort::Configure(int handle, const LineSettings& settings, LineFrame* frame) {
  if (!Valid(handle)) return false;
  const LineFrame want = FrameFor(frame_, settings);
  if (!Possible(want)) return false;
  if (std::find(refuse_rates.begin(), refuse_rates.end(), want.rate) != refuse_rates.end()) {
    return false;
  }
  frame_ = want;
  target_.SetLine(frame_.rate, frame_.data_bits, frame_.parity, frame_.stop_bits);
  if (frame) *frame = frame_;
  return true;
}

bool SimPort::Close(int handle) {
  if (!Valid(handle)) return false;
  open_ = false;
  ++closes;
  system_.clear();
  // What the target still sends arrives while nobody listens: a reply due
  // after the close is never the next opening's.
  target_.Output().clear();
  return true;
}

bool SimPort::Write(int handle, const uint8_t* data, int count) {
  if (!Valid(handle) || target_.HungUp() || count < 0) return false;
  const int64_t per =
      line_time_ ? ByteMicros(frame_.rate, frame_.data_bits, frame_.parity, frame_.stop_bits) : 0;
  for (int i = 0; i < count; ++i) {
    const int64_t done = std::max(clock_.NowMicros(), line_free_us_) + per;
    clock_.AdvanceTo(done);
    line_free_us_ = done;
    target_.Receive(data[i], done);
    // The byte just taken can itself set off the hangup. The rest is then not sent, though the
    // bytes before it have reached the target.
    if (target_.HungUp()) return false;
  }
  return true;
}

void SimPort::Pump() {
  auto& out = target_.Output();
  const int64_t until =
      target_.HungUp() ? std::min(clock_.NowMicros(), target_.HangupAt()) : clock_.NowMicros();
  // Until the clock reaches the hangup time, bytes still arrive as usual through the loop below.
  // After it, those due by then are delivered as far as the buffer has room, and the others are
  // dropped.
  if (target_.HungUp() && clock_.NowMicros() >= target_.HangupAt()) {
    // The line is down: what had not arrived never will.
    while (!out.empty() && out.front().at_us <= until) {
      if (system_.size() < kSystemBufferSize) system_.push_back(out.front().byte);
      out.pop_front();
    }
    out.clear();
    return;
  }
  // With the buffer full, due bytes stay in the target's output until a Read makes room and a
  // later Pump fetches them.
  while (!out.empty() && out.front().at_us <= until && system_.size() < kSystemBufferSize) {
    system_.push_back(out.front().byte);
    out.pop_front();
  }
}

int SimPort::BytesWaiting(int handle) {
  if (!Valid(handle)) return -1;
  Pump();
  return static_cast<int>(system_.size());
}

int SimPort::Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) {
  if (!Valid(handle) || max < 0) return -1;
  Pump();
  if (system_.empty() && wait_us > 0 && !(stop && stop->Requested())) {
    const int64_t limit = clock_.NowMicros() + wait_us;
    // Time moves on to the next byte still to come.
    const auto& out = target_.Output();
    // At 1000 with a wait of 5000, a byte due at 2500 moves the clock to 2500 and is read; one due
    // at 7000 moves it only to 6000, and Read returns 0.
    if (!out.empty() && out.front().at_us <= limit) {
      clock_.AdvanceTo(out.front().at_us);
    } else {
      clock_.AdvanceTo(limit);
    }
    Pump();
  }
  int n = 0;
  while (n < max && !system_.empty()) {
    data[n++] = system_.front();
    system_.pop_front();
  }
  return n;
}

bool SimPort::LineLost(int handle, std::string* reason) {
  // From the moment the fault fires, as writes fail from then on.
  if (!Valid(handle) || !target_.HungUp()) return false;
  if (reason) *reason = "the simulated board hung up";
  return true;
}

}  // namespace kakikomi::sim
