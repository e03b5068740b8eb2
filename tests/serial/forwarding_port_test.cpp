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

class ForwardingPortTest : public ::testing::Test {
 protected:
  ForwardingPortTest() : inner(clock), port(inner) {
    inner.devices = {"/dev/ttyX"};
    inner.next_handle = 7;
  }
  VirtualClock clock;
  ScriptedPort inner;
  ForwardingPort port;
};

TEST_F(ForwardingPortTest, OpeningAndTheLineSettingsReachTheInnerPort) {
  std::string reason;
  EXPECT_EQ(port.Open("/dev/ttyY", &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  const int h = port.Open("/dev/ttyX", &reason);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(inner.opened_devices, (std::vector<std::string>{"/dev/ttyY", "/dev/ttyX"}));

  EXPECT_TRUE(port.SetupQueues(h, 100, 200));
  EXPECT_EQ(inner.queue_sizes, (std::vector<std::pair<int, int>>{{100, 200}}));
  inner.fail_setup_queues = true;
  EXPECT_FALSE(port.SetupQueues(h, 1, 2));

  inner.state.BaudRate = 4800;
  PortState state;
  ASSERT_TRUE(port.GetState(h, &state));
  EXPECT_EQ(state.BaudRate, 4800u);
  EXPECT_EQ(state.opaque, "scripted");
  state.BaudRate = 19200;
  EXPECT_TRUE(port.SetState(h, state));
  EXPECT_EQ(inner.state.BaudRate, 19200u);
  inner.fail_set_states = 1;
  state.BaudRate = 38400;
  EXPECT_FALSE(port.SetState(h, state));
  EXPECT_EQ(inner.states_set.size(), 2u);
  EXPECT_EQ(inner.state.BaudRate, 19200u);

  PortTimeouts t;
  t.ReadIntervalTimeout = 5;
  t.WriteTotalTimeoutConstant = 9;
  EXPECT_TRUE(port.SetTimeouts(h, t));
  ASSERT_EQ(inner.timeouts_set.size(), 1u);
  EXPECT_EQ(inner.timeouts_set[0].ReadIntervalTimeout, 5u);
  EXPECT_EQ(inner.timeouts_set[0].WriteTotalTimeoutConstant, 9u);

  inner.fail_closes = 1;
  EXPECT_FALSE(port.Close(h));
  EXPECT_TRUE(port.Close(h));
  EXPECT_EQ(inner.close_attempts, (std::vector<int>{7, 7}));
  EXPECT_EQ(inner.closed_handles, std::vector<int>{7});
}

TEST_F(ForwardingPortTest, BytesAndWaitsPassThroughBothWays) {
  std::string reason;
  const int h = port.Open("/dev/ttyX", &reason);
  ASSERT_EQ(h, 7) << reason;

  const uint8_t out[] = {1, 2, 3};
  EXPECT_TRUE(port.Write(h, out, 3));
  EXPECT_EQ(inner.AllSent(), (Bytes{1, 2, 3}));
  inner.fail_writes = 1;
  EXPECT_FALSE(port.Write(h, out, 1));

  inner.ArriveIn(1000, {9, 8, 7});
  EXPECT_EQ(port.ClearErrorsAndCount(h), 0);
  const int64_t before = clock.NowMicros();
  port.WaitInput(h, 5000);
  EXPECT_EQ(inner.wait_calls, 1);
  EXPECT_EQ(clock.NowMicros(), before + 1000) << "the wait is the inner port's";
  EXPECT_EQ(port.ClearErrorsAndCount(h), 3);

  uint8_t in[4] = {};
  EXPECT_EQ(port.Read(h, in, 2), 2);
  EXPECT_EQ(Bytes(in, in + 2), (Bytes{9, 8}));
  inner.fail_reads = 1;
  EXPECT_EQ(port.Read(h, in, 4), -1);
  EXPECT_EQ(port.Read(h, in, 4), 1);
  EXPECT_EQ(in[0], 7);
}

}  // namespace
}  // namespace kakikomi
