// The line between host and board in time: how long a byte takes, and what
// a receiver clocked at another rate makes of it.
#pragma once

#include <cstdint>
#include <string>

namespace kakikomi::sim {

// Line time of one byte in microseconds for a frame (start + data + parity +
// stop bits); stop bits as LineFrame has them: 0 one, 1 one and a half, 2 two.
int64_t ByteMicros(uint32_t baud, int data_bits, int parity, int stop_bits);

// What a receiver clocked at rx_rate makes of one 8N1 frame sent at tx_rate
// on an idle line: it takes each bit in the middle of where its own clock
// puts it. Nothing when the start bit is not low where it looks for it; a
// framing error when the stop bit is not high.
struct Sampled {
  bool start = false;
  bool framed = false;
  uint8_t byte = 0;
};
Sampled SampleFrame(uint8_t b, double tx_rate, double rx_rate);

// A byte as the deviations name it: 0x5A.
std::string Hex(uint8_t b);

}  // namespace kakikomi::sim
