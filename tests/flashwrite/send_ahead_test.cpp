// How fast mode sends a block's data ahead of their echoes, held to the
// simulated writer's serial unit: the chosen runs never overrun either echo
// loop of a board up to 3 % slow behind an adapter of any delay, and the
// bounds the choice rests on are the model's.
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

Options BoardOptions(const Board& b) {
  Options o;
  o.chip = b.chip;
  o.sci = true;
  o.sci_loop = b.loop;
  o.usb_latency_ms = b.latency_ms;
  o.rate_error_pct = b.rate_error;
  return o;
}

std::string Name(const Board& b) {
  return ::testing::PrintToString(RowOf(b.chip).name) +
         (b.loop == Options::SciLoop::Tend ? " tend " : " tdre ") + std::to_string(b.latency_ms) +
         " ms " + std::to_string(b.rate_error) + " % " + std::to_string(b.baud);
}

// What a host streaming count data bytes did to the writer: whether its
// receive register overran, and the echoes that came.
struct Streamed {
  bool overrun;
  Bytes echoes;
};

// With window bytes in flight at most, each sent as soon as an echo frees
// its place.
Streamed Windowed(const Board& b, int count, int window) {
  WindowHost h(BoardOptions(b), b.baud);
  h.ToData();
  const Bytes echoes = h.Stream(Pattern(count), window);
  return {h.target.Overrun(), echoes};
}

// In runs of run bytes back to back, each once the last echo of the run
// before has reached the host.
Streamed InRuns(const Board& b, int count, int run) {
  WindowHost h(BoardOptions(b), b.baud);
  h.ToData();
  const Bytes data = Pattern(count);
  Bytes echoes;
  for (int at = 0; at < count; at += run) {
    const int n = std::min(run, count - at);
    // Back to back; the host's time moves on to the last echo's arrival.
    const Bytes got = h.Stream(Bytes(data.begin() + at, data.begin() + at + n), n);
    echoes.insert(echoes.end(), got.begin(), got.end());
    if (static_cast<int>(got.size()) < n) break;  // the host would time out
  }
  return {h.target.Overrun(), echoes};
}

bool Overruns(const Board& b, const Streamed& s, int count) {
  if (s.overrun) return true;
  EXPECT_EQ(s.echoes, Pattern(count)) << Name(b);
  return false;
}

TEST(SendAhead, RunsNeverOverrunEitherLoop) {
  for (Chip chip : {Chip::H8_3052F, Chip::H8_3067F}) {
    const int block = RowOf(chip).block_size;
    EXPECT_LE(FastRunBytes(block), kLongestSafeBurst);
    for (auto loop : {Options::SciLoop::Tdre, Options::SciLoop::Tend}) {
      for (double latency : {0.0, 1.0, 2.0, 16.0}) {
        for (double error : {0.0, 1.5, 3.0}) {
          for (uint32_t baud : {4800u, 9600u, 19200u}) {
            const Board b{chip, loop, latency, error, baud};
            EXPECT_FALSE(Overruns(b, InRuns(b, block, FastRunBytes(block)), block)) << Name(b);
          }
        }
      }
    }
  }
}

TEST(SendAhead, ASlidingWindowOverrunsTheSlowerLoopBeyondTwoBytes) {
  // Why fast mode sends runs: a window kept full overruns with five bytes
  // unechoed the loop that writes its echo once the transmit register is
  // free, with three the one that waits for the echo to leave the line;
  // fewer never do. Two bytes ahead would leave a 128-byte block's data
  // near half the standard time.
  struct Case {
    Options::SciLoop loop;
    int safe;
  } cases[] = {{Options::SciLoop::Tdre, 4}, {Options::SciLoop::Tend, 2}};
  for (const Case& c : cases) {
    for (uint32_t baud : {9600u, 19200u}) {
      const Board b{Chip::H8_3052F, c.loop, 0, 3, baud};
      EXPECT_FALSE(Overruns(b, Windowed(b, 128, c.safe), 128)) << Name(b);
      EXPECT_TRUE(Overruns(b, Windowed(b, 128, c.safe + 1), 128)) << Name(b);
    }
  }
}

TEST(SendAhead, ABoardThreePercentSlowFallsAByteBehindOnlyAfterTheLongestSafeRun) {
  // Back to back from an idle writer, the slower loop reads byte j at
  // (j - 1) of the board's byte times, byte j + 1 completes at j of the
  // host's: it overruns once j exceeds 1 / 0.03. Runs of the longest safe
  // length fill a 128-byte block, since each starts with the writer idle;
  // one byte more overruns in the first run.
  for (uint32_t baud : {9600u, 19200u}) {
    for (double latency : {0.0, 16.0}) {
      const Board b{Chip::H8_3052F, Options::SciLoop::Tend, latency, 3, baud};
      EXPECT_FALSE(Overruns(b, InRuns(b, 128, kLongestSafeBurst), 128)) << Name(b);
      EXPECT_TRUE(Overruns(b, InRuns(b, 128, kLongestSafeBurst + 1), 128)) << Name(b);
      EXPECT_TRUE(Overruns(b, InRuns(b, kLongestSafeBurst + 1, kLongestSafeBurst + 1),
                           kLongestSafeBurst + 1))
          << Name(b);
    }
  }
}

}  // namespace
}  // namespace kakikomi
