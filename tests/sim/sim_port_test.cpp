#include <gtest/gtest.h>

#include <algorithm>

#include "serial/stop_signal.h"
#include "sim/sim.h"

namespace kakikomi::sim {
namespace {

using Bytes = std::vector<uint8_t>;

int OpenAny(SimPort& port, const std::string& device, std::string* why = nullptr) {
  return port.Open(device, LineSettings{}, nullptr, why);
}

// The host's side: what it has read so far and not yet taken.
struct PortFixture : ::testing::Test {
  explicit PortFixture(Options o = {}) : port(std::move(o), clock) {}
  int OpenAt(uint32_t baud) {
    LineSettings s;
    s.rate = baud;
    LineFrame f;
    int h = port.Open("/dev/ttyUSB0", s, &f, nullptr);
    EXPECT_GT(h, 0);
    EXPECT_EQ(f.rate, baud);
    return h;
  }
  // Takes what has come without waiting; the bytes read and not yet taken.
  int Count(int h) {
    Bytes b(4096);
    const int n = port.Read(h, b.data(), 4096, 0, nullptr);
    if (n > 0) got.insert(got.end(), b.begin(), b.begin() + n);
    return static_cast<int>(got.size());
  }
  // Waits up to us for a byte, as the link does once it has taken all.
  void Wait(int h, int64_t us) {
    Bytes b(4096);
    const int n = port.Read(h, b.data(), 4096, us, nullptr);
    if (n > 0) got.insert(got.end(), b.begin(), b.begin() + n);
  }
  Bytes ReadAll(int h) {
    Count(h);
    Bytes b;
    b.swap(got);
    return b;
  }
  Bytes got;
  void Send(int h, Bytes b) { ASSERT_TRUE(port.Write(h, b.data(), static_cast<int>(b.size()))); }
  VirtualClock clock;
  SimPort port;
};

TEST_F(PortFixture, OpenIsExclusiveAndCounted) {
  std::string why;
  int h = OpenAny(port, "/dev/ttyUSB0", &why);
  EXPECT_GT(h, 0);
  EXPECT_EQ(OpenAny(port, "/dev/ttyUSB0", &why), -1);
  EXPECT_EQ(why, "Device or resource busy");
  EXPECT_TRUE(port.Close(h));
  EXPECT_FALSE(port.Close(h));
  int h2 = OpenAny(port, "/dev/ttyUSB0", &why);
  EXPECT_GT(h2, 0);
  EXPECT_FALSE(port.Write(h, Bytes{0}.data(), 1));  // the old handle is gone
  EXPECT_EQ(port.opens, 2);
  EXPECT_EQ(port.closes, 1);
}

TEST_F(PortFixture, OnlyDeviceAndFailOpen) {
  std::string why;
  port.only_device = "/dev/ttyS0";
  EXPECT_EQ(OpenAny(port, "/dev/ttyUSB0", &why), -1);
  EXPECT_GT(OpenAny(port, "/dev/ttyS0", &why), 0);
  port.Close(101);
  port.fail_open = "Permission denied";
  EXPECT_EQ(OpenAny(port, "/dev/ttyS0", &why), -1);
  EXPECT_EQ(why, "Permission denied");
}

TEST_F(PortFixture, RefusedRateAndBadFrameAreRejected) {
  port.refuse_rates = {19200};
  int h = OpenAny(port, "x");
  EXPECT_FALSE(port.SetRate(h, 19200));
  EXPECT_EQ(port.frame().rate, 9600u) << "a refused rate leaves the line as it was";
  LineSettings s;
  s.data_bits = 9;
  EXPECT_FALSE(port.Configure(h, s, nullptr));
  s.data_bits = 7;
  LineFrame f;
  EXPECT_TRUE(port.Configure(h, s, &f));
  EXPECT_EQ(f.data_bits, 7);
  EXPECT_EQ(f.rate, 9600u) << "what the settings leave empty stays";
  port.Close(h);
  // At the opening a refused frame closes the device again.
  s.rate = 19200;
  EXPECT_EQ(port.Open("x", s, nullptr, nullptr), PortServices::kRefused);
  EXPECT_FALSE(port.is_open());
}

TEST_F(PortFixture, WriteTakesLineTimeAndReplyArrivesAfterItsOwn) {
  int h = OpenAt(9600);
  Send(h, {0x00, 0x00});
  EXPECT_EQ(clock.NowMicros(), 2 * 1042);
  // The answer to the first 0x00 is complete one byte time after it.
  EXPECT_EQ(Count(h), 1);
  EXPECT_EQ(ReadAll(h), Bytes{0x00});
}

TEST_F(PortFixture, AWaitMovesToTheNextByteOrTheLimit) {
  int h = OpenAt(19200);
  EXPECT_EQ(Count(h), 0);
  Wait(h, 3000);
  EXPECT_EQ(clock.NowMicros(), 3000);  // nothing coming: the whole limit
  Send(h, {0x00});
  const int64_t sent = clock.NowMicros();
  Wait(h, 1000000);
  EXPECT_EQ(clock.NowMicros(), sent + ByteMicros(19200, 8, 0, 0));
  EXPECT_EQ(Count(h), 1);
  // With a byte waiting and nothing more coming, a wait for more still ends
  // at its limit, so a loop waiting for several bytes sees its time run out.
  Wait(h, 5000);
  EXPECT_EQ(clock.NowMicros(), sent + ByteMicros(19200, 8, 0, 0) + 5000);
  EXPECT_EQ(Count(h), 1);
}

TEST_F(PortFixture, AWaitStepsThroughAnEchoByteByByte) {
  int h = OpenAt(9600);
  Send(h, {0x00});
  Wait(h, 100000);
  ReadAll(h);
  Send(h, {0x55});
  Wait(h, 100000);
  ReadAll(h);
  Send(h, {0x00, 0x03, 1, 2, 3});  // the echoes follow, one line time apart
  int seen = Count(h);
  int waits = 0;
  while (seen < 6 && waits < 100) {
    Wait(h, 1000000);
    seen = Count(h);
    ++waits;
  }
  EXPECT_EQ(seen, 6);
  EXPECT_LT(clock.NowMicros(), 20 * 1042);
}

TEST_F(PortFixture, WrongRateGetsNoAnswerInVirtualTime) {
  int h = OpenAt(38400);
  // A second of back-to-back 0x00 bytes, as a matching loop sends them.
  while (clock.NowMicros() < 1000000) Send(h, {0x00});
  EXPECT_EQ(Count(h), 0);
}

TEST_F(PortFixture, CloseLosesWhatArrivesWhileClosed) {
  int h = OpenAt(9600);
  Send(h, {0x00});
  port.Close(h);
  clock.Advance(10000);
  got.clear();
  h = OpenAny(port, "x");
  EXPECT_EQ(Count(h), 0);
  // The target stays where it was: matched, waiting for 0x55.
  Send(h, {0x55});
  Wait(h, 100000);
  EXPECT_EQ(ReadAll(h), Bytes{0xAA});
}

// A reply held back past the close (here by a delay fault) is lost with
// the host that waited for it: the next opening does not read it.
struct DelayedReply : PortFixture {
  static Options Opts() {
    Options o;
    Fault f;
    ParseFault("55=delay:50", &f, nullptr);
    o.faults = {f};
    return o;
  }
  DelayedReply() : PortFixture(Opts()) {}
};

TEST_F(DelayedReply, AReplyDueAfterTheCloseIsNotTheNextOpenings) {
  int h = OpenAt(9600);
  Send(h, {0x00});
  Wait(h, 100000);
  ASSERT_EQ(ReadAll(h), Bytes{0x00});
  Send(h, {0x55});
  port.Close(h);
  clock.Advance(10000);
  h = OpenAt(9600);
  Wait(h, 200000);
  EXPECT_EQ(ReadAll(h), Bytes{}) << "the reply was the last host's";
  // The board went on all the same: past its handshake, a 3048F's boot
  // mode echoes the writer's length.
  Send(h, {0x00});
  Wait(h, 100000);
  EXPECT_EQ(ReadAll(h), Bytes{0x00});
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
    Wait(h, 1500000);
    ASSERT_EQ(Count(h), 1);
    ReadAll(h);
  }
  Send(h, {0x40});
  const int64_t start = clock.NowMicros();
  int64_t waited = 0;
  while (Count(h) == 0 && waited < 15000000) {
    Wait(h, 1000);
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
    Wait(h, 100000);
    ASSERT_EQ(ReadAll(h).size(), 1u);
  }
  Send(h, {0x00});
  Bytes len_lo{0x03};
  EXPECT_FALSE(port.Write(h, len_lo.data(), 1));
  Wait(h, 100000);
  EXPECT_EQ(ReadAll(h), Bytes{0x00});  // the first echo was out before the line dropped
  Bytes more{0x01};
  EXPECT_FALSE(port.Write(h, more.data(), 1));
  Wait(h, 1000000);
  EXPECT_EQ(Count(h), 0);
}

TEST(SimPortUnpaced, NoLineTime) {
  VirtualClock clock;
  SimPort port(Options{}, clock, false);
  int h = OpenAny(port, "x");
  Bytes z{0x00};
  ASSERT_TRUE(port.Write(h, z.data(), 1));
  EXPECT_EQ(clock.NowMicros(), 0);
  EXPECT_EQ(port.BytesWaiting(h), 1);
}

// The system holds at most 4095 unread bytes; what the target sends
// beyond them waits on the line until the host reads.
TEST(SimPortSystemBuffer, HoldsWhatLinuxHoldsAndNoMore) {
  VirtualClock clock;
  SimPort port(Options{}, clock, false);
  int h = OpenAny(port, "x");
  Bytes z{0x00};
  ASSERT_TRUE(port.Write(h, z.data(), 1));
  ASSERT_TRUE(port.Write(h, Bytes{0x55}.data(), 1));
  Bytes b(8);
  ASSERT_EQ(port.Read(h, b.data(), 8, 0, nullptr), 2);
  EXPECT_EQ(b[1], 0xAA);
  // The writer download's length, then as many bytes, each echoed.
  Bytes download{0x13, 0x88};
  download.resize(2 + 5000, 0x5A);
  ASSERT_TRUE(port.Write(h, download.data(), static_cast<int>(download.size())));
  EXPECT_EQ(port.BytesWaiting(h), 4095);
  Bytes all(8000);
  int taken = 0;
  for (int n; (n = port.Read(h, all.data() + taken, 1000, 0, nullptr)) > 0;) taken += n;
  // Every echo came, in order (the writer may add its own reply after them).
  ASSERT_GE(taken, 5002) << "nothing was lost, only held back";
  EXPECT_EQ(all[0], 0x13);
  EXPECT_EQ(all[1], 0x88);
  EXPECT_EQ(std::count(all.begin() + 2, all.begin() + 5002, 0x5A), 5000);
}

// A stop already requested ends a wait before any virtual time passes.
TEST_F(PortFixture, AWaitWithTheStopRequestedMovesNoTime) {
  int h = OpenAt(9600);
  StopSignal stop;
  stop.Request();
  Bytes b(4);
  EXPECT_EQ(port.Read(h, b.data(), 4, 1'000'000, &stop), 0);
  EXPECT_EQ(clock.NowMicros(), 0);
  EXPECT_EQ(port.Read(h, b.data(), 4, 1'000'000, nullptr), 0);
  EXPECT_EQ(clock.NowMicros(), 1'000'000);
}

}  // namespace
}  // namespace kakikomi::sim
