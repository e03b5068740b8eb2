#include <algorithm>

#include "sim/sim.h"

namespace kakikomi::sim {

SimPort::SimPort(Options options, VirtualClock& clock, bool line_time)
    : target_(std::move(options)), clock_(clock), line_time_(line_time) {
  target_.SetPaced(line_time);
  state_.BaudRate = 9600;
  state_.ByteSize = 8;
  state_.Parity = 0;
  state_.StopBits = 0;
  target_.SetLine(state_.BaudRate, state_.ByteSize, state_.Parity, state_.StopBits);
}

Target& SimPort::target() { return target_; }
bool SimPort::is_open() const { return open_; }
bool SimPort::Valid(int handle) const { return open_ && handle == handle_; }

int SimPort::Open(const std::string& device, std::string* reason) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return -1;
  };
  if (!fail_open.empty()) return fail(fail_open);
  if (!only_device.empty() && device != only_device) return fail("No such file or directory");
  if (open_) return fail("Device or resource busy");
  open_ = true;
  ++opens;
  handle_ = 100 + opens;
  input_.clear();
  // What the target sent while nobody listened is lost.
  auto& out = target_.Output();
  while (!out.empty() && out.front().at_us <= clock_.NowMicros()) out.pop_front();
  return handle_;
}

bool SimPort::SetupQueues(int handle, int input_size, int output_size) {
  return Valid(handle) && input_size > 0 && output_size > 0;
}

bool SimPort::GetState(int handle, PortState* state) {
  if (!Valid(handle)) return false;
  *state = state_;
  return true;
}

bool SimPort::SetState(int handle, const PortState& state) {
  if (!Valid(handle)) return false;
  if (state.BaudRate == 0 || state.ByteSize < 5 || state.ByteSize > 8 || state.Parity > 4 ||
      state.StopBits > 2) {
    return false;
  }
  if (std::find(refuse_rates.begin(), refuse_rates.end(), state.BaudRate) != refuse_rates.end()) {
    return false;
  }
  state_ = state;
  target_.SetLine(state_.BaudRate, state_.ByteSize, state_.Parity, state_.StopBits);
  return true;
}

bool SimPort::SetTimeouts(int handle, const PortTimeouts& timeouts) {
  if (!Valid(handle)) return false;
  timeouts_ = timeouts;
  return true;
}

bool SimPort::Close(int handle) {
  if (!Valid(handle)) return false;
  open_ = false;
  ++closes;
  input_.clear();
  return true;
}

bool SimPort::Write(int handle, const uint8_t* data, int count) {
  if (!Valid(handle) || target_.HungUp() || count < 0) return false;
  const int64_t per =
      line_time_ ? ByteMicros(state_.BaudRate, state_.ByteSize, state_.Parity, state_.StopBits) : 0;
  for (int i = 0; i < count; ++i) {
    const int64_t done = std::max(clock_.NowMicros(), line_free_us_) + per;
    clock_.AdvanceTo(done);
    line_free_us_ = done;
    target_.Receive(data[i], done);
    if (target_.HungUp()) return false;
  }
  return true;
}

void SimPort::Pump() {
  target_.Advance(clock_.NowMicros());
  auto& out = target_.Output();
  const int64_t until =
      target_.HungUp() ? std::min(clock_.NowMicros(), target_.HangupAt()) : clock_.NowMicros();
  if (target_.HungUp() && clock_.NowMicros() >= target_.HangupAt()) {
    // The line is down: what had not arrived never will.
    while (!out.empty() && out.front().at_us <= until) {
      input_.push_back(out.front().byte);
      out.pop_front();
    }
    out.clear();
    return;
  }
  while (!out.empty() && out.front().at_us <= until) {
    input_.push_back(out.front().byte);
    out.pop_front();
  }
}

int SimPort::ClearErrorsAndCount(int handle) {
  if (!Valid(handle)) return -1;
  Pump();
  return static_cast<int>(input_.size());
}

int SimPort::Read(int handle, uint8_t* data, int max) {
  if (!Valid(handle) || max < 0) return -1;
  Pump();
  int n = 0;
  while (n < max && !input_.empty()) {
    data[n++] = input_.front();
    input_.pop_front();
  }
  return n;
}

void SimPort::WaitInput(int handle, int64_t max_us) {
  // A caller that asks for no time still moves time on, or its loop would
  // never see a limit pass.
  const int64_t limit = clock_.NowMicros() + std::max<int64_t>(max_us, 1);
  if (Valid(handle)) {
    // Time moves on to the next byte still to come, also when some are
    // already waiting: a caller may be waiting for more than one.
    Pump();
    const auto& out = target_.Output();
    if (!out.empty() && out.front().at_us <= limit) {
      clock_.AdvanceTo(out.front().at_us);
      Pump();
      return;
    }
  }
  clock_.AdvanceTo(limit);
}

bool SimPort::LineLost(int handle, std::string* reason) {
  // From the moment the fault fires, as writes fail from then on.
  if (!Valid(handle) || !target_.HungUp()) return false;
  if (reason) *reason = "the simulated board hung up";
  return true;
}

}  // namespace kakikomi::sim
