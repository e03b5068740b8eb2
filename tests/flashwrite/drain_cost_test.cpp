// A standard 3069F write through a port whose drain costs what a USB
// adapter's answer to "is your transmitter empty" does: sends paced by the
// clock do not pay it per byte.
#include <gtest/gtest.h>

#include <fstream>

#include "serial/send_pacing.h"
#include "tests/flashwrite/rig.h"
#include "tests/support/srecord_text.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The simulated board behind the same pacing as the termios port's, on the
// virtual clock, with a drain that costs drain_us.
class DrainCostPort : public ForwardingPort {
 public:
  DrainCostPort(sim::SimPort& inner, VirtualClock& clock, int64_t drain_us)
      : ForwardingPort(inner), sim_(inner), pacing_(clock, drain_us) {}
  bool Write(int h, const uint8_t* d, int n) override {
    const int64_t start = pacing_.clock.NowMicros();
    if (!ForwardingPort::Write(h, d, n)) return false;
    return pacing_.Hold(sim_.frame(), start, n, start + 100'000 + 1000 * int64_t{n});
  }
  int drains() const { return pacing_.drains; }

 private:
  struct Pacing final : SendPacing {
    Pacing(VirtualClock& c, int64_t us) : clock(c), drain_us(us) {}
    VirtualClock& clock;
    int64_t drain_us;
    int drains = 0;
    int64_t Now() override { return clock.NowMicros(); }
    void SleepUntil(int64_t us) override { clock.AdvanceTo(std::max(us, clock.NowMicros())); }
    int Queued() override { return 0; }
    bool Drain() override {
      ++drains;
      clock.Advance(drain_us);
      return true;
    }
  };
  sim::SimPort& sim_;
  Pacing pacing_;
};

struct Timed {
  int code;
  int64_t us;
  int drains;
};

Timed StandardWrite(int64_t drain_us) {
  sim::Options o;
  o.chip = Chip::H8_3069F;
  VirtualClock clock;
  sim::SimPort sim(o, clock);
  DrainCostPort port(sim, clock, drain_us);
  TempDir dir("drain");
  Bytes data(64 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 13) & 0x7F);
  WriteRequest request;
  request.chip = Chip::H8_3069F;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "dense.mot";
  std::ofstream(file, std::ios::binary) << SRecordFile({{0, data}});
  request.flash = LoadFlashImage(file.string());
  request.clock69 = 2000;
  TestOperator op;
  op.answers = {Answer::Yes};
  FlashWriter writer(port, clock);
  const WriteResult r = writer.Write(request, op);
  EXPECT_EQ(sim.target().Flash(), [&] {
    std::vector<uint8_t> f(RowOf(Chip::H8_3069F).flash_size, 0xFF);
    std::copy(data.begin(), data.end(), f.begin());
    return f;
  }());
  return {r.code, clock.NowMicros(), port.drains()};
}

TEST(DrainCost, StandardDenseWriteTakesAtMostTwoPercentMore) {
  const Timed free = StandardWrite(0);
  const Timed costly = StandardWrite(1500);
  ASSERT_EQ(free.code, 20);
  ASSERT_EQ(costly.code, 20);
  EXPECT_LE(static_cast<double>(costly.us), 1.02 * static_cast<double>(free.us))
      << costly.us << " us with a drain of 1.5 ms, " << free.us << " us without, " << costly.drains
      << " drains";
}

}  // namespace
}  // namespace kakikomi::test
