// Fast writes of the 3052F and 3067F against the simulated board in
// virtual time: the data sent ahead of their echoes as far as the writer's
// serial unit takes them, through an adapter's delay and with the board's
// rate below the host's; a missing or wrong echo ends with the standard
// codes and the hint to write without fast mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::map<uint32_t, Bytes> DenseImage(int bytes) {
  Bytes data(static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 13 + i / 256) & 0x7F);
  return {{0, data}};
}

sim::Options Board(Chip chip, sim::Options::SciLoop loop, double latency_ms, double error) {
  sim::Options o;
  o.chip = chip;
  o.sci = true;
  o.sci_loop = loop;
  o.usb_latency_ms = latency_ms;
  o.rate_error_pct = error;
  return o;
}

int Success(Chip chip) { return chip == Chip::H8_3052F ? 19 : 20; }

struct Timed {
  int code;
  int64_t us;
};

Timed Write(const sim::Options& o, bool fast, int bytes) {
  Rig rig(o);
  rig.mode = {.fast = fast, .rate = 0};
  rig.SetImage(DenseImage(bytes));
  rig.Run();
  EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash());
  EXPECT_FALSE(rig.sim->target().Overrun());
  EXPECT_TRUE(rig.op.hints.empty());
  return {rig.result.code, rig.clock.NowMicros()};
}

TEST(FastBlocks, ReachTheFlashThroughEitherLoopAnyDelayAndASlowBoard) {
  for (Chip chip : {Chip::H8_3052F, Chip::H8_3067F}) {
    for (auto loop : {sim::Options::SciLoop::Tdre, sim::Options::SciLoop::Tend}) {
      for (double latency : {0.0, 1.0, 2.0, 16.0}) {
        for (double error : {0.0, 3.0}) {
          SCOPED_TRACE(::testing::Message()
                       << RowOf(chip).name
                       << (loop == sim::Options::SciLoop::Tend ? " tend " : " tdre ") << latency
                       << " ms " << error << " %");
          const Timed t = Write(Board(chip, loop, latency, error), true, 2048);
          EXPECT_EQ(t.code, Success(chip));
        }
      }
    }
  }
}

TEST(FastBlocks, TakeAFractionOfTheStandardWritesTime) {
  // 2 ms of adapter delay, the slower loop, the board 1.5 % slow. The
  // letters and the block number still wait for their replies, and the
  // matching, download and ready waits stay.
  struct Case {
    Chip chip;
    int bytes;
    double at_most;
  } cases[] = {// A 128-byte block's data in four runs (bench_flashwrite_blocks
               // prints the ratio).
               {Chip::H8_3052F, 32 * 1024, 0.53},
               // A 32-byte block's data in one run.
               {Chip::H8_3067F, 16 * 1024, 0.60}};
  for (const Case& c : cases) {
    const sim::Options o = Board(c.chip, sim::Options::SciLoop::Tend, 2, 1.5);
    const Timed standard = Write(o, false, c.bytes);
    const Timed fast = Write(o, true, c.bytes);
    ASSERT_EQ(standard.code, Success(c.chip));
    ASSERT_EQ(fast.code, Success(c.chip));
    const double ratio = static_cast<double>(fast.us) / static_cast<double>(standard.us);
    RecordProperty(std::string(RowOf(c.chip).name), std::to_string(ratio));
    EXPECT_LE(ratio, c.at_most) << RowOf(c.chip).name << ": " << fast.us << " us fast, "
                                << standard.us << " us standard";
  }
}

TEST(FastBlocks, AMissingOrWrongEchoEndsWithTheStandardCodeAndTheHint) {
  struct Case {
    Chip chip;
    const char* fault;
    int code;
    long blocks_ended;  // the blocks whose 'E' went out before the one that failed
  } cases[] = {
      // The last echo of a block: in fast mode an echo missing in the middle
      // of the bytes in flight is seen as the next one, which differs.
      {Chip::H8_3052F, "data:127=silence", 15, 0},
      {Chip::H8_3052F, "data:130=wrong", 16, 1},
      {Chip::H8_3067F, "data:31=silence", 16, 0},
      {Chip::H8_3067F, "data:40=wrong", 17, 1},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << RowOf(c.chip).name << " " << c.fault << (fast ? " fast" : " standard"));
      sim::Options o = Board(c.chip, sim::Options::SciLoop::Tend, 2, 3);
      sim::Fault f;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(c.fault, &f, &error)) << error;
      o.faults = {f};
      Rig rig(o);
      rig.mode = {.fast = fast, .rate = 0};
      rig.SetImage(DenseImage(1024));
      rig.Run();
      EXPECT_EQ(rig.result.code, c.code) << rig.result.message;
      EXPECT_EQ(rig.op.hints.size(), fast ? 1u : 0u);
      // No 'E' goes out for the block whose echo failed: only the blocks
      // before it are programmed.
      EXPECT_EQ(rig.sim->target().ProgrammedBytes(), c.blocks_ended * RowOf(c.chip).block_size);
    }
  }
}

TEST(FastBlocks, SendABlocksDataInRunsEachOnceTheRunBeforeIsEchoed) {
  // Each send beside the bytes the host took since the one before it: a run
  // goes out only when every echo of the run before (or of the block
  // number) is in, so the writer starts it idle.
  struct Case {
    Chip chip;
    std::vector<std::pair<int, int>> from_number;  // the number's send(s) to the 'E'
  } cases[] = {
      {Chip::H8_3052F, {{2, 1}, {32, 2}, {32, 32}, {32, 32}, {32, 32}, {1, 32}}},
      {Chip::H8_3067F, {{1, 1}, {1, 1}, {32, 1}, {1, 32}}},
  };
  for (const Case& c : cases) {
    for (auto loop : {sim::Options::SciLoop::Tdre, sim::Options::SciLoop::Tend}) {
      SCOPED_TRACE(::testing::Message()
                   << RowOf(c.chip).name
                   << (loop == sim::Options::SciLoop::Tend ? " tend" : " tdre"));
      Rig rig(RigOptions{Board(c.chip, loop, 2, 3), true, true});
      rig.mode = {.fast = true, .rate = 0};
      std::vector<std::pair<int, int>> sends;
      int taken = 0;
      rig.noise->on_write = [&](NoisyLine&, const uint8_t*, int n) {
        sends.emplace_back(n, taken);
        taken = 0;
      };
      rig.noise->on_read = [&](NoisyLine&, const uint8_t*, int n) { taken += n; };
      rig.SetImage(DenseImage(RowOf(c.chip).block_size));
      rig.Run();
      ASSERT_EQ(rig.result.code, Success(c.chip));
      // The block's sends end with its 'E', the 'N' after the next '?'.
      ASSERT_GE(sends.size(), c.from_number.size() + 1);
      const std::vector<std::pair<int, int>> block(sends.end() - 1 - c.from_number.size(),
                                                   sends.end() - 1);
      EXPECT_EQ(block, c.from_number);
    }
  }
}

}  // namespace
}  // namespace kakikomi::test
