// The base every wrapper of a port stands on: a call it dropped, or an
// argument or result it mixed up, would be wrong in all of them at once.
#include "serial/forwarding_port.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "serial/scripted_port.h"

namespace kakikomi {
namespace {

using Bytes = std::vector<uint8_t>;

// Each call goes in through port, and its effect is read from what inner recorded; failures are
// set on inner beforehand, so an expectation compares the two ends of one call.
class ForwardingPortTest : public ::testing::Test {
 protected:
  ForwardingPortTest() : inner(clock), port(inner) {
    inner.devices = {"/dev/ttyX"};
    inner.next_handle = 7;
  }
  // Members are built in the order declared: inner takes clock and port takes inner, so this order
  // has to stay.
  VirtualClock clock;
  ScriptedPort inner;
  ForwardingPort port;
};

TEST_F(ForwardingPortTest, OpeningAndTheLineSettingsReachTheInnerPort) {
  std::string reason;
  LineFrame frame;
  LineSettings settings;
  settings.rate = 4800;
  settings.data_bits = 7;
  // /dev/ttyY is not among the inner port's devices, so its failure code and its reason text must
  // both come back through the wrapper.
  EXPECT_EQ(port.Open("/dev/ttyY", settings, &frame, &reason), PortServices::kNotOpened);
  EXPECT_EQ(reason, "No such file or directory");
  const int h = port.Open("/dev/ttyX", settings, &frame, &reason);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(inner.opened_devices, (std::vector<std::string>{"/dev/ttyY", "/dev/ttyX"}));
  EXPECT_EQ(frame, (LineFrame{.rate = 4800, .data_bits = 7}));
  EXPECT_EQ(inner.frame, frame);

  EXPECT_TRUE(port.SetRate(h, 19200));
  EXPECT_EQ(inner.frame.rate, 19200u);
  // The refused change still counts as asked: the opening, 19200 and 38400 make three, while the
  // frame stays at 19200.
  inner.fail_set_states = 1;
  EXPECT_FALSE(port.SetRate(h, 38400));
  EXPECT_EQ(inner.settings_asked.size(), 3u);
  EXPECT_EQ(inner.frame.rate, 19200u);
  // With just the parity named, the rate of the last accepted SetRate and the 7 data bits of the
  // opening must remain.
  settings = {};
  settings.parity = 2;
  ASSERT_TRUE(port.Configure(h, settings, &frame));
  EXPECT_EQ(frame, (LineFrame{.rate = 19200, .data_bits = 7, .parity = 2}));

  inner.fail_closes = 1;
  EXPECT_FALSE(port.Close(h));
  EXPECT_TRUE(port.Close(h));
  EXPECT_EQ(inner.close_attempts, (std::vector<int>{7, 7}));
  EXPECT_EQ(inner.closed_handles, std::vector<int>{7});

  inner.fail_setup_queues = true;
  EXPECT_EQ(port.Open("/dev/ttyX", {}, nullptr, &reason), PortServices::kSetupFailed);
}

TEST_F(ForwardingPortTest, BytesAndWaitsPassThroughBothWays) {
  std::string reason;
  const int h = port.Open("/dev/ttyX", {}, nullptr, &reason);
  ASSERT_EQ(h, 7) << reason;

  const uint8_t out[] = {1, 2, 3};
  EXPECT_TRUE(port.Write(h, out, 3));
  EXPECT_EQ(inner.AllSent(), (Bytes{1, 2, 3}));
  inner.fail_writes = 1;
  EXPECT_FALSE(port.Write(h, out, 1));

  // Three bytes come after 1000 us: a read of at most 2 bytes with a limit of 5000 returns at 1000
  // and leaves one waiting.
  inner.ArriveIn(1000, {9, 8, 7});
  EXPECT_EQ(port.BytesWaiting(h), 0);
  uint8_t in[4] = {};
  const int64_t before = clock.NowMicros();
  EXPECT_EQ(port.Read(h, in, 2, 5000, nullptr), 2);
  EXPECT_EQ(inner.wait_calls, 1);
  EXPECT_EQ(clock.NowMicros(), before + 1000) << "the wait is the inner port's";
  EXPECT_EQ(Bytes(in, in + 2), (Bytes{9, 8}));
  EXPECT_EQ(port.BytesWaiting(h), 1);

  // A failed read takes nothing, so the byte left from before is still there for the next one.
  inner.fail_reads = 1;
  EXPECT_EQ(port.Read(h, in, 4, 0, nullptr), -1);
  EXPECT_EQ(port.Read(h, in, 4, 0, nullptr), 1);
  EXPECT_EQ(in[0], 7);
}

}  // namespace
}  // namespace kakikomi
