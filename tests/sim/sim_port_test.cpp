#include <gtest/gtest.h>

#include "sim/sim.h"

namespace kakikomi::sim {
namespace {

using Bytes = std::vector<uint8_t>;

struct PortFixture : ::testing::Test {
  explicit PortFixture(Options o = {}) : port(std::move(o), clock) {}
  int OpenAt(uint32_t baud) {
    int h = port.Open("/dev/ttyUSB0", nullptr);
    PortState s;
    EXPECT_TRUE(port.GetState(h, &s));
    s.BaudRate = baud;
    EXPECT_TRUE(port.SetState(h, s));
    return h;
  }
  Bytes ReadAll(int h) {
    Bytes b(64);
    int n = port.Read(h, b.data(), 64);
    b.resize(n < 0 ? 0 : n);
    return b;
  }
  void Send(int h, Bytes b) { ASSERT_TRUE(port.Write(h, b.data(), static_cast<int>(b.size()))); }
  VirtualClock clock;
  SimPort port;
};

TEST_F(PortFixture, OpenIsExclusiveAndCounted) {
  std::string why;
  int h = port.Open("/dev/ttyUSB0", &why);
  EXPECT_GT(h, 0);
  EXPECT_EQ(port.Open("/dev/ttyUSB0", &why), -1);
  EXPECT_EQ(why, "Device or resource busy");
  EXPECT_TRUE(port.Close(h));
  EXPECT_FALSE(port.Close(h));
  int h2 = port.Open("/dev/ttyUSB0", &why);
  EXPECT_GT(h2, 0);
  EXPECT_FALSE(port.Write(h, Bytes{0}.data(), 1));  // the old handle is gone
  EXPECT_EQ(port.opens, 2);
  EXPECT_EQ(port.closes, 1);
}

TEST_F(PortFixture, OnlyDeviceAndFailOpen) {
  std::string why;
  port.only_device = "/dev/ttyS0";
  EXPECT_EQ(port.Open("/dev/ttyUSB0", &why), -1);
  EXPECT_GT(port.Open("/dev/ttyS0", &why), 0);
  port.Close(101);
  port.fail_open = "Permission denied";
  EXPECT_EQ(port.Open("/dev/ttyS0", &why), -1);
  EXPECT_EQ(why, "Permission denied");
}

TEST_F(PortFixture, RefusedRateAndBadFrameAreRejected) {
  port.refuse_rates = {19200};
  int h = port.Open("x", nullptr);
  PortState s;
  port.GetState(h, &s);
  s.BaudRate = 19200;
  EXPECT_FALSE(port.SetState(h, s));
  s.BaudRate = 9600;
  s.ByteSize = 9;
  EXPECT_FALSE(port.SetState(h, s));
  s.ByteSize = 8;
  EXPECT_TRUE(port.SetState(h, s));
}

TEST_F(PortFixture, WriteTakesLineTimeAndReplyArrivesAfterItsOwn) {
  int h = OpenAt(9600);
  Send(h, {0x00, 0x00});
  EXPECT_EQ(clock.NowMicros(), 2 * 1042);
  // The answer to the first 0x00 is complete one byte time after it.
  EXPECT_EQ(port.ClearErrorsAndCount(h), 1);
  EXPECT_EQ(ReadAll(h), Bytes{0x00});
}

TEST_F(PortFixture, WaitInputMovesToTheNextByteOrTheLimit) {
  int h = OpenAt(19200);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 0);
  port.WaitInput(h, 3000);
  EXPECT_EQ(clock.NowMicros(), 3000);  // nothing coming: the whole limit
  Send(h, {0x00});
  const int64_t sent = clock.NowMicros();
  port.WaitInput(h, 1000000);
  EXPECT_EQ(clock.NowMicros(), sent + ByteMicros(19200, 8, 0, 0));
  EXPECT_EQ(port.ClearErrorsAndCount(h), 1);
  // With a byte waiting and nothing more coming, a wait for more still ends
  // at its limit, so a loop waiting for several bytes sees its time run out.
  port.WaitInput(h, 5000);
  EXPECT_EQ(clock.NowMicros(), sent + ByteMicros(19200, 8, 0, 0) + 5000);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 1);
}

TEST_F(PortFixture, WaitInputStepsThroughAnEchoByteByByte) {
  int h = OpenAt(9600);
  Send(h, {0x00});
  port.WaitInput(h, 100000);
  port.Read(h, Bytes(4).data(), 4);
  Send(h, {0x55});
  port.WaitInput(h, 100000);
  port.Read(h, Bytes(4).data(), 4);
  Send(h, {0x00, 0x03, 1, 2, 3});  // the echoes follow, one line time apart
  int seen = port.ClearErrorsAndCount(h);
  int waits = 0;
  while (seen < 6 && waits < 100) {
    port.WaitInput(h, 1000000);
    seen = port.ClearErrorsAndCount(h);
    ++waits;
  }
  EXPECT_EQ(seen, 6);
  EXPECT_LT(clock.NowMicros(), 20 * 1042);
}

TEST_F(PortFixture, WrongRateGetsNoAnswerInVirtualTime) {
  int h = OpenAt(38400);
  // A second of back-to-back 0x00 bytes, as a matching loop sends them.
  while (clock.NowMicros() < 1000000) Send(h, {0x00});
  EXPECT_EQ(port.ClearErrorsAndCount(h), 0);
}

TEST_F(PortFixture, CloseLosesWhatArrivesWhileClosed) {
  int h = OpenAt(9600);
  Send(h, {0x00});
  port.Close(h);
  clock.Advance(10000);
  h = port.Open("x", nullptr);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 0);
  // The target stays where it was: matched, waiting for 0x55.
  Send(h, {0x55});
  port.WaitInput(h, 100000);
  EXPECT_EQ(ReadAll(h), Bytes{0xAA});
}

struct Erase3069 : PortFixture {
  static Options Opts() {
    Options o;
    o.chip = Chip::H8_3069F;
    o.erase_ms = 14000;
    return o;
  }
  Erase3069() : PortFixture(Opts()) {}
};

TEST_F(Erase3069, FourteenSecondEraseIsWaitedForInVirtualTime) {
  int h = OpenAt(19200);
  for (Bytes m : {Bytes{0x00}, Bytes{0x55}, Bytes{0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A},
                  Bytes{0x11, 0x01, 0x00, 0xEE},
                  Bytes{0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2A}, Bytes{0x06}}) {
    Send(h, m);
    port.WaitInput(h, 1500000);
    ASSERT_EQ(port.ClearErrorsAndCount(h), 1);
    ReadAll(h);
  }
  Send(h, {0x40});
  const int64_t start = clock.NowMicros();
  int64_t waited = 0;
  while (port.ClearErrorsAndCount(h) == 0 && waited < 15000000) {
    port.WaitInput(h, 1000);
    waited = clock.NowMicros() - start;
  }
  EXPECT_EQ(ReadAll(h), Bytes{0x06});
  EXPECT_GE(waited, 14000000);
  EXPECT_LT(waited, 14100000);
}

struct Hangup : PortFixture {
  static Options Opts() {
    Options o;
    Fault f;
    ParseFault("echo:1=hangup", &f, nullptr);
    o.faults = {f};
    return o;
  }
  Hangup() : PortFixture(Opts()) {}
};

TEST_F(Hangup, WritesFailAndNothingArrivesAfter) {
  int h = OpenAt(9600);
  for (uint8_t b : {0x00, 0x55}) {
    Send(h, {b});
    port.WaitInput(h, 100000);
    ASSERT_EQ(ReadAll(h).size(), 1u);
  }
  Send(h, {0x00});
  Bytes len_lo{0x03};
  EXPECT_FALSE(port.Write(h, len_lo.data(), 1));
  port.WaitInput(h, 100000);
  EXPECT_EQ(ReadAll(h), Bytes{0x00});  // the first echo was out before the line dropped
  Bytes more{0x01};
  EXPECT_FALSE(port.Write(h, more.data(), 1));
  port.WaitInput(h, 1000000);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 0);
}

TEST(SimPortUnpaced, NoLineTime) {
  VirtualClock clock;
  SimPort port(Options{}, clock, false);
  int h = port.Open("x", nullptr);
  Bytes z{0x00};
  ASSERT_TRUE(port.Write(h, z.data(), 1));
  EXPECT_EQ(clock.NowMicros(), 0);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 1);
}

}  // namespace
}  // namespace kakikomi::sim
