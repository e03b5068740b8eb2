// What a standard 3052F or 3067F write asks of the port per data byte: the
// send and one wait for its echo, which reads it; no count. Each call is a
// system call on a real line, so this holds the write's CPU down; the time
// it takes is the benchmark's (bench/flashwrite).
#include <gtest/gtest.h>

#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

// Counts the calls of the write that reach the port.
class CountingPort : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  int writes = 0, waits = 0, reads = 0, counts = 0;
  bool Write(int h, const uint8_t* d, int n) override {
    ++writes;
    return ForwardingPort::Write(h, d, n);
  }
  int Read(int h, uint8_t* d, int max, int64_t wait_us, const StopSignal* stop) override {
    ++(wait_us > 0 ? waits : reads);
    return ForwardingPort::Read(h, d, max, wait_us, stop);
  }
  int BytesWaiting(int h) override {
    ++counts;
    return ForwardingPort::BytesWaiting(h);
  }
};

struct Calls {
  int writes = 0, waits = 0, reads = 0, counts = 0;
};

// The port calls of a standard write of a dense image of this many blocks.
Calls CallsOfWrite(Chip chip, int blocks) {
  sim::Options o;
  o.chip = chip;
  VirtualClock clock;
  sim::SimPort sim(o, clock);
  CountingPort port(sim);
  Rig rig(o);  // for its folder, writer and image file
  rig.SetImage(PatternImage(0, blocks * RowOf(chip).block_size));
  FlashWriter writer(port, clock);
  const WriteResult r = writer.Write(rig.Request(), rig.op);
  EXPECT_TRUE(r.success) << r.message;
  EXPECT_EQ(sim.target().Flash(), rig.ExpectedFlash());
  return {port.writes, port.waits, port.reads, port.counts};
}

// Per block sent, the difference of a write of 32 blocks and one of 16:
// every byte the host sends is one write; every reply it waits for (the
// '?', the 'R', the number's echo or echoes, each data byte's) one wait,
// whose read takes it, and no count: neither before the wait nor as the
// reply is taken.
TEST(PortCalls, AnEchoedByteIsOneSendAndOneWait) {
  struct Case {
    Chip chip;
    int sends_per_block;    // 'Y', the number, the data, 'E'
    int replies_per_block;  // '?', 'R', each byte of the number's echo, the data's
  } cases[] = {
      // The 3052F's number goes in one send; its echo's two bytes may come
      // apart, each awaited.
      {Chip::H8_3052F, 1 + 1 + 128 + 1, 1 + 1 + 2 + 128},
      {Chip::H8_3067F, 1 + 2 + 32 + 1, 1 + 1 + 2 + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RowOf(c.chip).name);
    const Calls few = CallsOfWrite(c.chip, 16);
    const Calls more = CallsOfWrite(c.chip, 32);
    EXPECT_EQ(more.writes - few.writes, 16 * c.sends_per_block);
    EXPECT_EQ(more.waits - few.waits, 16 * c.replies_per_block);
    EXPECT_EQ(more.counts - few.counts, 0);
    EXPECT_EQ(more.reads - few.reads, 0);
  }
}

}  // namespace
}  // namespace kakikomi::test
