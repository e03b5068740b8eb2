#include "sim/serial_unit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sim/line_timing.h"

namespace kakikomi::sim {

void SerialUnit::SetLine(uint32_t baud, int data_bits, int parity, int stop_bits) {
  baud_ = baud;
  data_bits_ = data_bits;
  parity_ = parity;
  stop_bits_ = stop_bits;
}

int64_t SerialUnit::ByteUs() const {
  return paced_ ? ByteMicros(baud_, data_bits_, parity_, stop_bits_) : 0;
}

int64_t SerialUnit::BoardByteUs() const {
  const int64_t host = ByteUs();
  if (opt_.rate_error_pct <= 0 || host == 0) return host;
  return std::llround(static_cast<double>(host) / (1.0 - opt_.rate_error_pct / 100.0));
}

bool SerialUnit::Hears(uint8_t* b) {
  if (baud_ != listening_ || !FrameTaken()) {
    Deviate(fmt::format("{} sent at {} bit/s {}{}{} while the target runs at {} bit/s 8N1; lost",
                        Hex(*b), baud_, data_bits_, "NOEMS"[std::min(parity_, 4)],
                        stop_bits_ == 0   ? "1"
                        : stop_bits_ == 1 ? "1.5"
                                          : "2",
                        listening_));
    return false;
  }
  if (unit_rate_ > 0 && Frame8N1()) {
    const Sampled got = SampleFrame(*b, baud_, unit_rate_);
    if (!got.start || !got.framed || got.byte != *b) {
      Deviate(fmt::format("{} sent at {} bit/s reached the serial unit running at {:.0f} bit/s {}",
                          Hex(*b), baud_, unit_rate_,
                          !got.start    ? "as no byte"
                          : !got.framed ? "with a framing error; lost"
                                        : "as " + Hex(got.byte)));
    }
    if (!got.start || !got.framed) return false;
    *b = got.byte;
  }
  return true;
}

void SerialUnit::Record(int64_t at, bool from_host, uint8_t b) {
  TranscriptEvent e{at, from_host, b};
  if (transcript_.empty() || transcript_.back().at_us <= at) {
    transcript_.push_back(e);
    return;
  }
  auto pos = std::upper_bound(transcript_.begin(), transcript_.end(), at,
                              [](int64_t t, const TranscriptEvent& ev) { return t < ev.at_us; });
  transcript_.insert(pos, e);
}

void SerialUnit::Reply(FaultStep step, std::vector<uint8_t> bytes, int64_t at, int64_t extra_us) {
  if (hung_) return;
  const int k = occurrences_[static_cast<std::size_t>(step)]++;
  for (const Fault& f : opt_.faults) {
    if (f.step != step || f.k != k) continue;
    switch (f.kind) {
      case Fault::Kind::Silence:
        return;
      case Fault::Kind::Hangup:
        // What was already on its way goes out; then the line drops.
        hung_ = true;
        hang_at_ = std::max(at + extra_us, out_free_us_);
        return;
      case Fault::Kind::Wrong:
        if (f.bytes.empty()) {
          for (uint8_t& b : bytes) b ^= 0x80;
        } else {
          bytes = f.bytes;
        }
        break;
      case Fault::Kind::Delay:
        extra_us += static_cast<int64_t>(f.ms) * 1000;
        break;
      case Fault::Kind::Flip: {
        // The data start after the command, and the sum's count or the
        // read's size; the last byte keeps the frame summing to 0.
        const std::size_t head = step == FaultStep::Read ? 5 : 2;
        const std::size_t i = head + static_cast<std::size_t>(f.at);
        if (i + 1 < bytes.size()) {
          bytes.back() = static_cast<uint8_t>(bytes.back() + bytes[i] - (bytes[i] ^ 0xFF));
          bytes[i] ^= 0xFF;
        }
        break;
      }
      case Fault::Kind::Garbage:
        if (f.bytes.empty()) {
          bytes.push_back(0xA5);
          bytes.push_back(0x5A);
        } else {
          bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
        }
        break;
    }
  }
  int64_t t = std::max(at + extra_us, out_free_us_);
  const int64_t per = BoardByteUs();
  const int64_t latency = std::llround(opt_.usb_latency_ms * 1000.0);
  for (uint8_t b : bytes) {
    if (unit_rate_ > 0 && Frame8N1()) {
      // The host's port takes the byte at its own rate; a terminal that
      // marks no errors hands over a byte with a framing error as 0x00.
      const Sampled got = SampleFrame(b, unit_rate_, baud_);
      if (!got.start) continue;
      b = got.framed ? got.byte : 0x00;
    }
    t += per;
    out_.push_back({t + latency, b});
    Record(t, false, b);
  }
  out_free_us_ = t;
}

bool SerialUnit::SciTakes(uint8_t b, int64_t at, int64_t* read_at) {
  if (overrun_) return false;
  if (sci_read_us_ > at) {
    overrun_ = true;
    Deviate(
        fmt::format("{} overran the receive register (the byte before it was read {} us "
                    "later); the writer hears nothing more",
                    Hex(b), sci_read_us_ - at));
    return false;
  }
  *read_at = std::max(at, sci_ready_us_);
  sci_read_us_ = *read_at;
  return true;
}

// With nothing to send, the loop is back at the receive register at once;
// with a reply, once its last byte is in the transmit data register (which
// is free when the byte before it moves to the shift register, a byte time
// before that one ends), or, the slower loop, once it has left the line.
void SerialUnit::SciServed(int64_t read_at, bool replied) {
  if (!replied) {
    sci_ready_us_ = read_at;
    return;
  }
  const int64_t per = BoardByteUs();
  sci_ready_us_ = opt_.sci_loop == Options::SciLoop::Tend
                      ? out_free_us_
                      : std::max(read_at, out_free_us_ - 2 * per);
}

void SerialUnit::Reset() {
  out_.clear();
  // It starts idle: nothing it was still to send (the erase's
  // acknowledgement, a reply held back) holds up the new boot mode's.
  out_free_us_ = 0;
  hung_ = false;
  listening_ = 0;
  unit_rate_ = 0;
  sci_read_us_ = 0;
  sci_ready_us_ = 0;
  overrun_ = false;
}

}  // namespace kakikomi::sim
