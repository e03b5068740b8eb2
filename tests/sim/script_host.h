// A host that speaks a handful of bytes at a time to the target model, one
// byte after the other at the line's pace, and takes what comes back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

// A host that keeps at most `window` data bytes sent and not yet echoed,
// each sent the moment the line and the window allow, and the echoes as
// they reach it.
struct WindowHost : ScriptHost {
  using ScriptHost::ScriptHost;
  // The writer running, its clock and timing taken, block 0 asked for and
  // its number echoed.
  void ToData() {
    Boot();
    Say({'S'});
    Say(target.options().chip == Chip::H8_3052F ? Bytes{20, 15, 98, 165, 0x02, 0x99}
                                                : Bytes{20, 31, 165, 0x01, 0xF2, 0x06, 0x81});
    ASSERT_EQ(Say({'W'}), Bytes{'?'});
    ASSERT_EQ(Say({'Y'}), Bytes{'R'});
    if (target.options().chip == Chip::H8_3052F) {
      ASSERT_EQ(Say({0, 0}), (Bytes{0, 0}));
    } else {
      ASSERT_EQ(Say({0}), Bytes{0});
      ASSERT_EQ(Say({0}), Bytes{0});
    }
  }
  // Sends data with `window` bytes in flight at most; gives the echoes
  // that came.
  Bytes Stream(const Bytes& data, int window) {
    const int64_t per = ByteMicros(baud, 8, 0, 0);
    auto& out = target.Output();
    out.clear();
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (static_cast<int>(i) >= window) {
        const std::size_t answered = i - static_cast<std::size_t>(window);
        // The echo this byte waits for never came: the host would time out.
        if (out.size() <= answered) break;
        now = std::max(now, out[answered].at_us);
      }
      now += per;
      target.Receive(data[i], now);
    }
    return Take();
  }
};

inline Bytes Checksummed(Bytes m) {
  uint8_t s = 0;
  for (uint8_t b : m) s = static_cast<uint8_t>(s + b);
  m.push_back(static_cast<uint8_t>(-s));
  return m;
}

}  // namespace kakikomi::sim::testing
