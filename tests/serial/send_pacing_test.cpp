// The pacing of a send on a clock of the test's own: the bytes' line time
// from when the line was free, and a drain only where output flow control
// can hold bytes back.
#include "serial/send_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kakikomi {
namespace {

struct Pacing final : SendPacing {
  int64_t now = 0;
  int queued = 0;        // the driver's queue, emptied by a byte time per look
  int64_t drain_us = 0;  // what a drain costs
  bool drain_ok = true;
  int drains = 0;
  int64_t Now() override { return now; }
  void SleepUntil(int64_t us) override {
    if (us > now && queued > 0) queued = std::max(0, queued - 1);
    now = std::max(now, us);
  }
  int Queued() override { return queued; }
  bool Drain() override {
    ++drains;
    now += drain_us;
    return drain_ok;
  }
};

constexpr LineFrame k9600{.rate = 9600};
constexpr LineFrame k9600Xon{.rate = 9600, .xon_xoff = true};

TEST(SendPacing, HoldsForTheLineTimeFromWhenTheLineWasFree) {
  Pacing p;
  p.drain_us = 1500;
  ASSERT_TRUE(p.Hold(k9600, 0, 1, 1'000'000));
  EXPECT_EQ(p.now, 1042);
  // A send handed over at once goes after the first on the line.
  ASSERT_TRUE(p.Hold(k9600, 1042, 3, 1'000'000));
  EXPECT_EQ(p.now, 1042 + 3125);
  // One handed over later counts from its own start.
  p.now = 10'000;
  ASSERT_TRUE(p.Hold(k9600, 10'000, 1, 1'000'000));
  EXPECT_EQ(p.now, 11'042);
  EXPECT_EQ(p.drains, 0);  // no flow control: nothing can hold the bytes back
}

// Held late: a send is counted on the line and returns at once; what next
// needs the line free waits for it, from when the line was free.
TEST(SendPacing, ASendHeldLateIsWaitedForByWhatComesNext) {
  Pacing p;
  p.Sent(k9600, 0, 1);
  EXPECT_EQ(p.now, 0) << "the send itself does not wait";
  EXPECT_EQ(p.LineFree(), 1042);
  // A second send handed over at once goes after the first on the line.
  p.Sent(k9600, 0, 3);
  EXPECT_EQ(p.LineFree(), 1042 + 3125);
  p.AwaitFree();
  EXPECT_EQ(p.now, 1042 + 3125);
  // Once the line is free, waiting for it costs nothing, and a later send
  // counts from its own start.
  p.now = 10'000;
  p.AwaitFree();
  EXPECT_EQ(p.now, 10'000);
  p.Sent(k9600, 10'000, 1);
  EXPECT_EQ(p.LineFree(), 11'042);
  EXPECT_EQ(p.drains, 0);
}

TEST(SendPacing, DrainsOnlyWhereFlowControlCanHoldTheOutput) {
  struct Case {
    const char* name;
    int queued;
    int64_t give_up;
    bool drain_ok;
    bool ok;
    int drains;
  } cases[] = {
      {"queue empty", 0, 1'000'000, true, true, 1},
      {"queue empties in time", 3, 1'000'000, true, true, 1},
      {"held past the limit", 1000, 5000, true, false, 0},
      {"drain fails", 0, 1'000'000, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pacing p;
    p.queued = c.queued;
    p.drain_ok = c.drain_ok;
    EXPECT_EQ(p.Hold(k9600Xon, 0, 1, c.give_up), c.ok);
    EXPECT_EQ(p.drains, c.drains);
  }
}

}  // namespace
}  // namespace kakikomi
