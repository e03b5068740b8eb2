/*
 * Passes each call on to the wrapped port and prints what came of it. Open, Configure and Close
 * keep frames_, the last known frame by handle, while Write and Read share replied_, which marks
 * the first send after received bytes as the start of a command.
 */
#include "serial/tracing_port.h"

#include <fmt/format.h>

namespace kakikomi {

namespace {

std::string Hex(const uint8_t* data, int count) {
  std::string s;
  // The space goes before each byte but the first: 0x0A, 0xFF gives "0A FF".
  for (int i = 0; i < count; ++i) s += fmt::format("{}{:02X}", i ? " " : "", data[i]);
  return s;
}

}  // namespace

void TracingPort::Line(const std::string& text) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count();
  std::fprintf(out_, "[%10.3f ms] %s\n", started_ ? ms : 0.0, text.c_str());
}

void TracingPort::LineSettingsLine(const LineFrame& f, bool ok) {
  Line(fmt::format("line {} bit/s, {} data bits, parity {}, stop {}{}", f.rate, f.data_bits,
                   f.parity, f.stop_bits, ok ? "" : " (refused)"));
}

int TracingPort::Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
                      std::string* reason) {
  LineFrame got;
  const int h = inner().Open(device, settings, &got, reason);
  // Time zero is when the first attempt returns, even a failed one; later openings keep it.
  if (!started_) {
    started_ = true;
    t0_ = std::chrono::steady_clock::now();
  }
  if (h > 0) {
    Line(fmt::format("open {} -> handle {}", device, h));
    LineSettingsLine(got, true);
    frames_[h] = got;
    if (frame) *frame = got;
  } else if (h == kRefused) {
    Line(fmt::format("open {}: line settings refused", device));
  } else if (h == kSetupFailed) {
    Line(fmt::format("open {}: queues not set up", device));
  } else {
    Line(fmt::format("open {} failed: {}", device, reason ? *reason : ""));
  }
  return h;
}

bool TracingPort::Configure(int h, const LineSettings& settings, LineFrame* frame) {
  LineFrame got;
  const bool ok = inner().Configure(h, settings, &got);
  // A refusal shows the frame that was asked for, worked out from the handle's last known one.
  const LineFrame shown = ok ? got : FrameFor(frames_[h], settings);
  if (ok) frames_[h] = got;
  LineSettingsLine(shown, ok);
  if (ok && frame) *frame = got;
  return ok;
}

bool TracingPort::Close(int h) {
  const bool ok = inner().Close(h);
  if (ok) frames_.erase(h);
  Line(fmt::format("close handle {}{}", h, ok ? "" : " failed"));
  return ok;
}

bool TracingPort::Write(int h, const uint8_t* data, int count) {
  // The notes hear of a send before its outcome is known, so a failed one also uses up replied_.
  if (notes_) notes_->Sent(data, count, replied_);
  replied_ = false;
  const bool ok = inner().Write(h, data, count);
  Line(fmt::format("-> {}{}", Hex(data, count), ok ? "" : "  (send failed)"));
  return ok;
}

int TracingPort::Read(int h, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) {
  const int n = inner().Read(h, data, max, wait_us, stop);
  // Empty and failed reads print nothing and leave replied_ alone, so polling starts no new
  // command.
  if (n <= 0) return n;
  replied_ = true;
  const std::string note = notes_ ? notes_->Received(data, n) : std::string();
  Line(fmt::format("<- {}{}", Hex(data, n), note));
  return n;
}

}  // namespace kakikomi
