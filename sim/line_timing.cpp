/*
 * Computes how long a frame occupies the line and replays one frame bit by bit through a receiver
 * with a different clock, keeping no state between calls.
 */
#include "sim/line_timing.h"

#include <fmt/format.h>

#include <cmath>

namespace kakikomi::sim {

int64_t ByteMicros(uint32_t baud, int data_bits, int parity, int stop_bits) {
  // Also avoids dividing by zero; FromTheHost takes 0 as unpaced.
  if (baud == 0) return 0;
  // Twice the bits, so one and a half stop bits stay whole.
  int64_t half_bits = 2 * (1 + data_bits + (parity != 0 ? 1 : 0));
  half_bits += stop_bits == 0 ? 2 : stop_bits == 1 ? 3 : 4;
  // Rounds up: 8N1 at 9600 is 20 half bits, 1041.67 us, giving 1042.
  return (half_bits * 1000000 + 2 * baud - 1) / (2 * static_cast<int64_t>(baud));
}

Sampled SampleFrame(uint8_t b, double tx_rate, double rx_rate) {
  // Data goes lowest bit first; past the stop bit the idle line still reads 1.
  auto sent = [&](long bit) { return bit == 0 ? 0 : bit <= 8 ? (b >> (bit - 1)) & 1 : 1; };
  auto seen = [&](int i) {
    // With the sender 6% faster, i = 8 lands at 8.5 * 1.06 = 9.01, so the stop bit is read as the
    // top data bit.
    return sent(static_cast<long>(std::floor((i + 0.5) * tx_rate / rx_rate)));
  };
  Sampled r;
  r.start = seen(0) == 0;
  for (int i = 1; i <= 8; ++i) r.byte = static_cast<uint8_t>(r.byte | seen(i) << (i - 1));
  r.framed = seen(9) == 1;
  return r;
}

std::string Hex(uint8_t b) { return fmt::format("0x{:02X}", b); }

}  // namespace kakikomi::sim
