/*
 * Plays a serial line against a virtual clock, so tests of timing run without real waiting.
 * Scheduled bytes sit in a time-ordered map until a count or read moves the due ones into the
 * input queue. Sends and waiting reads push the clock forward themselves, which is what makes
 * later arrivals fall due. Scripted failure counters are used up as calls reach them, so the order
 * of the checks in each call decides which failure a test sees.
 */
#include "serial/scripted_port.h"

#include <algorithm>

#include "serial/stop_signal.h"

namespace kakikomi {

ScriptedPort::ScriptedPort(VirtualClock& clock) : clock_(clock) {}

// A counter of 2 gives true, true, then false from there on; kAlways is negative and is never
// counted down.
bool ScriptedPort::Take(int& counter) {
  if (counter == kAlways) return true;
  if (counter > 0) {
    --counter;
    return true;
  }
  return false;
}

// Chunks given the same time keep the order they were added in, since a multimap inserts equal
// keys after those already there.
void ScriptedPort::Arrive(int64_t at_us, std::vector<uint8_t> bytes) {
  arrivals_.emplace(at_us, std::move(bytes));
}

void ScriptedPort::Deliver() {
  const int64_t now = clock_.NowMicros();
  while (!arrivals_.empty() && arrivals_.begin()->first <= now) {
    const auto& b = arrivals_.begin()->second;
    input_.insert(input_.end(), b.begin(), b.end());
    arrivals_.erase(arrivals_.begin());
  }
}

std::vector<uint8_t> ScriptedPort::AllSent() const {
  std::vector<uint8_t> all;
  for (const auto& s : sent) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  return all;
}

int ScriptedPort::Waiting() {
  Deliver();
  return static_cast<int>(input_.size());
}

int ScriptedPort::Scheduled() const {
  size_t n = 0;
  for (const auto& [at, b] : arrivals_) n += b.size();
  return static_cast<int>(n);
}

bool ScriptedPort::IsOpen(int handle) const {
  return std::find(open_.begin(), open_.end(), handle) != open_.end();
}

int ScriptedPort::Open(const std::string& device, const LineSettings& settings, LineFrame* out,
                       std::string* reason) {
  opened_devices.push_back(device);
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return kNotOpened;
  };
  if (device.empty()) return fail("No such file or directory");
  if (!devices.empty() && std::find(devices.begin(), devices.end(), device) == devices.end()) {
    return fail("No such file or directory");
  }
  if (Take(fail_opens)) return fail(open_failure_reason);
  if (!open_.empty()) return fail("Device or resource busy");
  const int h = next_handle++;
  // Reached only once the device checks have passed, so an opening that fails before this leaves
  // the line hung up.
  hung_up_.reset();
  open_.push_back(h);
  opened_handles.push_back(h);
  if (fail_setup_queues) {
    // Goes through the scripted Close: if fail_closes applies, the handle stays open and later
    // openings report busy.
    Close(h);
    return kSetupFailed;
  }
  limits_ = settings;
  if (!Configure(h, settings, out)) {
    Close(h);
    return kRefused;
  }
  return h;
}

bool ScriptedPort::Configure(int handle, const LineSettings& settings, LineFrame* out) {
  settings_asked.push_back(settings);
  const LineFrame want = FrameFor(frame, settings);
  // A closed handle or an impossible frame is refused first, without using up a scripted refusal;
  // frame changes only on success.
  if (!IsOpen(handle) || !Possible(want) || Take(fail_set_states)) return false;
  frame = want;
  if (out) *out = frame;
  return true;
}

bool ScriptedPort::Close(int handle) {
  close_attempts.push_back(handle);
  if (!IsOpen(handle) || Take(fail_closes)) return false;
  open_.erase(std::find(open_.begin(), open_.end(), handle));
  closed_handles.push_back(handle);
  return true;
}

bool ScriptedPort::Write(int handle, const uint8_t* data, int count) {
  if (!IsOpen(handle) || count < 0) return false;
  if (hung_up_ || Take(fail_writes)) {
    ++failed_write_count;
    failure_ = "write: " + (hung_up_ ? *hung_up_ : write_failure_reason);
    // With limits of 100 ms and 1 ms per byte, a failed 10-byte write moves the clock 110,000 us.
    clock_.Advance(
        (limits_.write_limit_ms + static_cast<int64_t>(limits_.write_limit_per_byte_ms) * count) *
        1000);
    return false;
  }
  Sent s;
  s.handle = handle;
  // The line is timed in nanoseconds so that many short sends add up to
  // their exact line time.
  // A send that follows the last one with no time between starts where its
  // last stop bit ended, not at the microsecond the clock was rounded up to.
  const int64_t now_ns =
      clock_.NowMicros() == line_free_us_ ? line_free_ns_ : clock_.NowMicros() * 1000;
  const int64_t start_ns = std::max(now_ns, line_free_ns_);
  line_free_ns_ = start_ns + LineTimeNanos(frame, count);
  s.start_us = start_ns / 1000;
  // Rounded up so the clock never reads earlier than the last stop bit: a line free at 1,041,667
  // ns gives 1042 us, and a send made at that reading still starts from 1,041,667 ns.
  s.end_us = (line_free_ns_ + 999) / 1000;
  s.bytes.assign(data, data + count);
  line_free_us_ = s.end_us;
  // The clock moves before on_write runs, so a reply set with ArriveIn counts from the end of this
  // send.
  clock_.AdvanceTo(s.end_us);
  sent.push_back(s);
  // A copy: the callback may send again and grow the record.
  if (on_write) on_write(*this, s);
  return true;
}

int ScriptedPort::BytesWaiting(int handle) {
  ++count_queries;
  if (!IsOpen(handle) || hung_up_) return -1;
  return Waiting();
}

int ScriptedPort::Read(int handle, uint8_t* data, int max, int64_t wait_us,
                       const StopSignal* stop) {
  if (!IsOpen(handle) || max < 0) return -1;
  if (Take(fail_reads)) return -1;
  if (hung_up_) return 0;
  Deliver();
  if (input_.empty() && wait_us > 0 && !(stop && stop->Requested())) {
    ++wait_calls;
    const int64_t now = clock_.NowMicros();
    int64_t until = now + wait_us;
    // Deliver has just taken everything due, so the next entry lies in the future. At 1000 us with
    // a wait of 5000, an arrival at 3000 ends the wait there; one at 8000 leaves it to end at 6000
    // with nothing read.
    auto next = arrivals_.upper_bound(now);
    if (next != arrivals_.end() && next->first < until) until = next->first;
    clock_.AdvanceTo(until);
    Deliver();
  }
  const int n = std::min<int>(max, static_cast<int>(input_.size()));
  std::copy_n(input_.begin(), n, data);
  input_.erase(input_.begin(), input_.begin() + n);
  return n;
}

bool ScriptedPort::LineLost(int handle, std::string* reason) {
  if (!IsOpen(handle) || !hung_up_) return false;
  if (reason) *reason = *hung_up_;
  return true;
}

}  // namespace kakikomi

namespace kakikomi {
// Compiled once here so a mistake in the template shows in this library.
template class BasicScriptedOperator<Operator>;
}  // namespace kakikomi
