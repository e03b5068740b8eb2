// How far fast mode sends a block's data ahead of their echoes, held to
// the simulated writer's serial unit: the chosen send-ahead never overruns
// either echo loop of a board up to 3 % slow behind an adapter of any
// delay, and the bounds the choice rests on are the model's.
#include <gtest/gtest.h>

#include "flashwrite/session.h"
#include "tests/sim/script_host.h"

namespace kakikomi {
namespace {

using sim::Options;
using sim::testing::Bytes;
using sim::testing::WindowHost;

Bytes Pattern(int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

struct Board {
  Chip chip;
  Options::SciLoop loop;
  double latency_ms, rate_error;
  uint32_t baud;
};

std::string Name(const Board& b) {
  return ::testing::PrintToString(RowOf(b.chip).name) +
         (b.loop == Options::SciLoop::Tend ? " tend " : " tdre ") + std::to_string(b.latency_ms) +
         " ms " + std::to_string(b.rate_error) + " % " + std::to_string(b.baud);
}

// Streams count data bytes of a block with window bytes in flight; true
// when the writer's receive register overran.
bool Overruns(const Board& b, int count, int window) {
  Options o;
  o.chip = b.chip;
  o.sci = true;
  o.sci_loop = b.loop;
  o.usb_latency_ms = b.latency_ms;
  o.rate_error_pct = b.rate_error;
  WindowHost h(o, b.baud);
  h.ToData();
  const Bytes data = Pattern(count);
  const Bytes echoes = h.Stream(data, window);
  if (h.target.Overrun()) return true;
  EXPECT_EQ(echoes, data) << Name(b);
  return false;
}

TEST(SendAhead, NeverOverrunsEitherLoop) {
  EXPECT_EQ(SendAheadBytes(RowOf(Chip::H8_3067F).block_size), 32);
  EXPECT_EQ(SendAheadBytes(RowOf(Chip::H8_3052F).block_size), 2);
  for (Chip chip : {Chip::H8_3052F, Chip::H8_3067F}) {
    const int block = RowOf(chip).block_size;
    for (auto loop : {Options::SciLoop::Tdre, Options::SciLoop::Tend}) {
      for (double latency : {0.0, 1.0, 2.0, 16.0}) {
        for (double error : {0.0, 1.5, 3.0}) {
          for (uint32_t baud : {4800u, 9600u, 19200u}) {
            const Board b{chip, loop, latency, error, baud};
            EXPECT_FALSE(Overruns(b, block, SendAheadBytes(block))) << Name(b);
          }
        }
      }
    }
  }
}

TEST(SendAhead, OneMoreOverrunsALongBlock) {
  // The counting bounds: five bytes unechoed can overrun the loop that
  // writes its echo once the transmit register is free, three the one that
  // waits for the echo to leave the line; fewer never do.
  struct Case {
    Options::SciLoop loop;
    int safe;
  } cases[] = {{Options::SciLoop::Tdre, 4}, {Options::SciLoop::Tend, kSendAheadLongBlocks}};
  for (const Case& c : cases) {
    for (uint32_t baud : {9600u, 19200u}) {
      const Board b{Chip::H8_3052F, c.loop, 0, 3, baud};
      EXPECT_FALSE(Overruns(b, 128, c.safe)) << Name(b);
      EXPECT_TRUE(Overruns(b, 128, c.safe + 1)) << Name(b);
    }
  }
}

TEST(SendAhead, ABoardThreePercentSlowFallsAByteBehindOnlyAfterTheLongestSafeBurst) {
  // Back to back, the slower loop reads byte j at (j - 1) of the board's
  // byte times, byte j + 1 completes at j of the host's: it overruns once
  // j exceeds 1 / 0.03.
  for (uint32_t baud : {9600u, 19200u}) {
    const Board b{Chip::H8_3052F, Options::SciLoop::Tend, 0, 3, baud};
    EXPECT_FALSE(Overruns(b, kLongestSafeBurst, 128)) << Name(b);
    EXPECT_TRUE(Overruns(b, kLongestSafeBurst + 1, 128)) << Name(b);
  }
}

}  // namespace
}  // namespace kakikomi
