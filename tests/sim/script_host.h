// A host that speaks a handful of bytes at a time to the target model, one
// byte after the other at the line's pace, and takes what comes back.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim.h"

namespace kakikomi::sim::testing {

using Bytes = std::vector<uint8_t>;

struct ScriptHost {
  explicit ScriptHost(Options o, uint32_t baud = 9600) : target(std::move(o)), baud(baud) {
    target.SetLine(baud, 8, 0, 0);
  }

  // Sends the bytes back to back and gives everything the target has sent
  // since the last call (its replies may lie in the future).
  Bytes Say(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      now += ByteMicros(baud, 8, 0, 0);
      target.Receive(b, now);
    }
    return Take();
  }
  Bytes Take() {
    Bytes got;
    for (const TimedByte& t : target.Output()) {
      got.push_back(t.byte);
      last_at = t.at_us;
    }
    target.Output().clear();
    if (last_at > now) now = last_at;
    return got;
  }

  // Boot mode entered and, for the older chips, a 3-byte writer running.
  void Boot() {
    Say({0x00});
    Say({0x55});
    if (target.options().chip != Chip::H8_3069F) Say({0x00, 0x03, 0x01, 0x02, 0x03});
  }

  Target target;
  uint32_t baud;
  int64_t now = 0;
  int64_t last_at = 0;
};

inline Bytes Checksummed(Bytes m) {
  uint8_t s = 0;
  for (uint8_t b : m) s = static_cast<uint8_t>(s + b);
  m.push_back(static_cast<uint8_t>(-s));
  return m;
}

}  // namespace kakikomi::sim::testing
