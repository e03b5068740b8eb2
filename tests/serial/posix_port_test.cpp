// The termios port against a real pseudo-terminal: the test holds the
// master side and plays the other end of the line.
#include "serial/posix_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <numeric>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "serial/scripted_port.h"
#include "serial/serial_link.h"
#include "serial/stop_signal.h"
#include "settings/com_settings.h"
#include "tests/serial/link_fixture.h"

namespace kakikomi::testing {
namespace {

using Bytes = std::vector<uint8_t>;

using Termios2 = KernelTermios;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    device = ptsname(master);
  }
  void TearDown() override {
    if (master >= 0) close(master);
  }

  static LineSettings At(uint32_t rate) {
    LineSettings s;
    s.rate = rate;
    s.data_bits = 8;
    s.parity = 0;
    s.stop_bits = 0;
    return s;
  }
  int OpenPort(uint32_t rate = 115200) {
    std::string reason;
    const int h = port.Open(device, At(rate), nullptr, &reason);
    EXPECT_GT(h, 0) << reason;
    return h;
  }
  // Waits up to a second for the port to count n bytes.
  int WaitForCount(int h, int n) {
    int count = port.BytesWaiting(h);
    for (int i = 0; i < 1000 && count >= 0 && count < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      count = port.BytesWaiting(h);
    }
    return count;
  }

  // Reads n bytes from the master side within a second.
  Bytes MasterRead(size_t n) {
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[512];
      const ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  Termios2 MasterView() {
    Termios2 t{};
    EXPECT_EQ(ioctl(master, _IOR('T', 0x2A, Termios2), &t), 0);
    return t;
  }

  int master = -1;
  std::string device;
  PosixPort port;
};

Bytes EveryByte() {
  Bytes b(256);
  std::iota(b.begin(), b.end(), 0);
  return b;
}

TEST(DefaultComDevice, TheFirstTwoUsbAdaptersAndTheFirstUart) {
  EXPECT_STREQ(DefaultComDevice(0), "/dev/ttyUSB0");
  EXPECT_STREQ(DefaultComDevice(1), "/dev/ttyUSB1");
  EXPECT_STREQ(DefaultComDevice(2), "/dev/ttyS0");
  EXPECT_STREQ(DefaultComDevice(3), "");
}

TEST_F(PtyTest, EveryByteValuePassesUnchangedBothWays) {
  const int h = OpenPort();
  const Bytes all = EveryByte();

  ASSERT_TRUE(port.Write(h, all.data(), static_cast<int>(all.size())));
  EXPECT_EQ(MasterRead(all.size()), all);

  ASSERT_EQ(write(master, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  Bytes got;
  for (int i = 0; i < 1000 && got.size() < all.size(); ++i) {
    Bytes chunk(512);
    const int n = port.Read(h, chunk.data(), 512, 1000, nullptr);
    ASSERT_GE(n, 0);
    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
  }
  EXPECT_EQ(got, all);
  EXPECT_TRUE(port.Close(h));
}

TEST_F(PtyTest, ReadsTakeOnlyWhatWaitsAndNoMoreThanAsked) {
  const int h = OpenPort();
  uint8_t buf[16] = {};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(h, buf, 16, 0, nullptr), 0) << "nothing waiting: no wait either";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(write(master, ten.data(), ten.size()), 10);
  EXPECT_EQ(WaitForCount(h, 10), 10);
  EXPECT_EQ(port.Read(h, buf, 4, 0, nullptr), 4);
  EXPECT_EQ(port.BytesWaiting(h), 6);
  EXPECT_EQ(port.Read(h, buf + 4, 16, 1'000'000, nullptr), 6) << "bytes waiting: taken at once";
  EXPECT_EQ(Bytes(buf, buf + 10), ten);
}

// The system holds at most 4095 unread bytes of a terminal; the link's own
// queue of 12800 takes them at each count, so a writer program's echo of
// 5000 bytes is counted whole. Beyond the queue's size the rest waits in the
// system until reads make room.
TEST_F(PtyTest, TheInputQueueHoldsMoreThanTheSystemDoes) {
  for (const std::size_t total : {std::size_t{5000}, std::size_t{13000}}) {
    MonotonicClock clock;
    ScriptedOperator op;
    LineRequest line;
    line.device_override = device;
    line.com.BaudIndex = 9;
    SerialLink link(port, clock, op, line);
    ASSERT_EQ(link.OpenComPort(), -1) << link.LastOpenError();
    Bytes sent(total);
    for (std::size_t i = 0; i < total; ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    std::size_t written = 0;
    int count = 0;
    const int queued = static_cast<int>(std::min<std::size_t>(total, 12800));
    for (int i = 0; i < 2000 && (written < total || count < queued); ++i) {
      if (written < total) {
        const ssize_t w = write(master, sent.data() + written, total - written);
        if (w > 0) written += static_cast<std::size_t>(w);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      count = link.InputCount();
    }
    ASSERT_EQ(written, total);
    EXPECT_EQ(count, queued) << total << " bytes sent";
    // Taken in pieces the transfer buffer holds.
    Bytes got(total);
    std::size_t taken = 0;
    while (taken < total) {
      const int piece = static_cast<int>(std::min<std::size_t>(total - taken, 6000));
      ASSERT_EQ(
          link.ReceiveExact(std::span(got).subspan(taken, static_cast<std::size_t>(piece)), piece),
          piece)
          << taken;
      taken += static_cast<std::size_t>(piece);
    }
    EXPECT_EQ(got, sent) << total << " bytes sent";
    link.Close();
    EXPECT_FALSE(link.IsOpen());
  }
}

TEST_F(PtyTest, ASecondOpenFailsWithTheReason) {
  const int h = OpenPort();
  for (int attempt = 0; attempt < 2; ++attempt) {
    PosixPort other;
    std::string reason;
    EXPECT_EQ(other.Open(device, {}, nullptr, &reason), PortServices::kNotOpened);
    EXPECT_FALSE(reason.empty());
    std::string same_reason;
    EXPECT_EQ(port.Open(device, {}, nullptr, &same_reason), PortServices::kNotOpened)
        << "also from the same program";
  }
  EXPECT_TRUE(port.Close(h));
  PosixPort after;
  std::string reason;
  const int again = after.Open(device, {}, nullptr, &reason);
  EXPECT_GT(again, 0) << "free again once closed: " << reason;
}

TEST_F(PtyTest, AMissingDeviceGivesTheSystemsReason) {
  std::string reason;
  EXPECT_EQ(port.Open("/dev/kakikomi-no-such-tty", {}, nullptr, &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(port.Open("/dev/null", {}, nullptr, &reason), -1) << "not a terminal";
  EXPECT_FALSE(reason.empty());
}

struct FrameCase {
  const char* name;
  uint32_t rate;
  uint8_t bits, parity, stop;
  bool flow;
  tcflag_t size_bits;
  tcflag_t parity_bits;  // of PARENB | PARODD | CMSPAR
  bool two_stop;
  bool xonxoff;
  speed_t code;  // what cfgetospeed reads; 0: no code for the rate
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameTest : public PtyTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, TheOtherEndSeesTheRateAndFrame) {
  const auto& c = GetParam();
  std::string reason;
  LineSettings s;
  s.rate = c.rate;
  s.data_bits = c.bits;
  s.parity = c.parity;
  s.stop_bits = c.stop;
  s.xon_xoff = c.flow;
  LineFrame back;
  const int h = port.Open(device, s, &back, &reason);
  ASSERT_GT(h, 0) << reason;

  const Termios2 t = MasterView();
  EXPECT_EQ(t.c_ospeed, c.rate);
  EXPECT_EQ(t.c_ispeed, c.rate);
  // A pseudo-terminal forces 8 data bits and no parity whatever it is given
  // (the other end's record says CS8 without PARENB); the parity's kind and
  // everything else stays as set.
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity_bits & (PARODD | CMSPAR));
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
  EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonxoff);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.xonxoff ? tcflag_t{IXON | IXOFF} : 0u);
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  // Raw whatever the frame.
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  if (c.code != 0) {
    termios classic{};
    ASSERT_EQ(tcgetattr(master, &classic), 0);
    EXPECT_EQ(cfgetospeed(&classic), c.code);
  }

  // The frame in effect, as the other end's record reads it.
  EXPECT_EQ(back.rate, c.rate);
  EXPECT_EQ(back.stop_bits, c.stop == 0 ? 0 : 2);
  EXPECT_EQ(back.xon_xoff, c.xonxoff);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameCase{.name = "Rate9600_8N1", .rate = 9600, .bits = 8, .parity = 0, .stop = 0, .flow = false, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = false, .code = B9600},
        FrameCase{.name = "Rate56000_8N1", .rate = 56000, .bits = 8, .parity = 0, .stop = 0, .flow = false, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = false, .code = 0},
        FrameCase{.name = "Rate4800_7E2", .rate = 4800, .bits = 7, .parity = 2, .stop = 2, .flow = false, .size_bits = CS7, .parity_bits = PARENB, .two_stop = true, .xonxoff = false, .code = B4800},
        FrameCase{.name = "Rate19200_8O1", .rate = 19200, .bits = 8, .parity = 1, .stop = 0, .flow = false, .size_bits = CS8, .parity_bits = PARENB | PARODD, .two_stop = false, .xonxoff = false, .code = B19200},
        FrameCase{.name = "Mark", .rate = 38400, .bits = 8, .parity = 3, .stop = 0, .flow = false, .size_bits = CS8, .parity_bits = PARENB | PARODD | CMSPAR, .two_stop = false, .xonxoff = false, .code = B38400},
        FrameCase{.name = "Space", .rate = 115200, .bits = 8, .parity = 4, .stop = 0, .flow = false, .size_bits = CS8, .parity_bits = PARENB | CMSPAR, .two_stop = false, .xonxoff = false, .code = B115200},
        FrameCase{.name = "XonXoff", .rate = 9600, .bits = 8, .parity = 0, .stop = 0, .flow = true, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = true, .code = B9600}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(PtyTest, RejectsAFrameTheLineCannotHave) {
  std::string reason;
  LineFrame frame;
  const int h = port.Open(device, At(9600), &frame, &reason);
  ASSERT_GT(h, 0);
  for (auto bad : {+[](LineSettings& p) { p.data_bits = 9; },
                   +[](LineSettings& p) { p.parity = 5; }, +[](LineSettings& p) { p.rate = 0; }}) {
    LineSettings b;
    bad(b);
    EXPECT_FALSE(port.Configure(h, b, nullptr));
  }
  ASSERT_TRUE(port.Configure(h, {}, &frame));
  EXPECT_EQ(frame.rate, 9600u) << "the refused settings left the line as it was";
  port.Close(h);
  // At the opening a frame the line cannot have closes the device again.
  LineSettings b;
  b.data_bits = 4;
  EXPECT_EQ(port.Open(device, b, nullptr, &reason), PortServices::kRefused);
  const int again = port.Open(device, {}, nullptr, &reason);
  EXPECT_GT(again, 0) << "closed, so it opens again: " << reason;
}

TEST_F(PtyTest, SingleByteSendsTakeAtLeastTheirLineTime) {
  const int h = OpenPort(9600);
  const uint8_t byte = 0x00;
  const auto t0 = std::chrono::steady_clock::now();
  // A send returns once handed over; the next one waits for the line: the
  // 101st goes out after the line time of the 100 before it.
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(port.Write(h, &byte, 1));
  const auto took = std::chrono::steady_clock::now() - t0;
  // Ten bits a byte at 9600 bit/s: 104.2 ms for 100 bytes.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(), 104'000);
  EXPECT_EQ(MasterRead(101), Bytes(101, 0x00));
}

TEST_F(PtyTest, ASendHeldByXoffGivesUpAfterTheWriteTimeout) {
  std::string reason;
  LineSettings s = At(115200);
  s.xon_xoff = true;
  s.write_limit_ms = 100;
  s.write_limit_per_byte_ms = 1;
  const int h = port.Open(device, s, nullptr, &reason);
  ASSERT_GT(h, 0);
  const uint8_t xoff = 0x13;
  ASSERT_EQ(write(master, &xoff, 1), 1);
  usleep(20'000);  // let the line discipline take the XOFF
  const Bytes data(20, 0x41);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.Write(h, data.data(), 20));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 120);
  EXPECT_FALSE(port.LastError().empty());
}

// What a real UART is given, which a pseudo-terminal does not keep.
TEST(TermiosFromFrame, MapsTheFrameAndKeepsTheOtherFields) {
  KernelTermios reported{};
  reported.c_iflag = ICRNL | IXANY | INPCK | IGNPAR;
  reported.c_oflag = OPOST | ONLCR;
  reported.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
  reported.c_cflag = B38400 | CS5 | CRTSCTS | HUPCL;
  struct Case {
    uint32_t rate;
    uint8_t bits, parity, stop;
    bool flow;
    tcflag_t want_cflag;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD
    tcflag_t want_ixon;
  };
  const tcflag_t kBother = 0x1000;
  const Case cases[] = {
      // clang-format off
      {.rate = 4800, .bits = 8, .parity = 0, .stop = 0, .flow = false, .want_cflag = CS8 | B4800, .want_ixon = 0},
      {.rate = 56000, .bits = 8, .parity = 0, .stop = 0, .flow = false, .want_cflag = CS8 | kBother, .want_ixon = 0},
      {.rate = 9600, .bits = 7, .parity = 2, .stop = 2, .flow = false, .want_cflag = CS7 | PARENB | CSTOPB | B9600, .want_ixon = 0},
      {.rate = 19200, .bits = 8, .parity = 1, .stop = 0, .flow = true, .want_cflag = CS8 | PARENB | PARODD | B19200, .want_ixon = IXON | IXOFF},
      {.rate = 19200, .bits = 6, .parity = 3, .stop = 0, .flow = false, .want_cflag = CS6 | PARENB | PARODD | CMSPAR | B19200, .want_ixon = 0},
      {.rate = 19200, .bits = 5, .parity = 4, .stop = 1, .flow = false, .want_cflag = CS5 | PARENB | CMSPAR | CSTOPB | B19200, .want_ixon = 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    KernelTermios t = reported;
    t.c_cc[VSTART] = 0x21;
    t.c_cc[VSTOP] = 0x23;
    const LineFrame f{.rate = c.rate,
                      .data_bits = c.bits,
                      .parity = c.parity,
                      .stop_bits = c.stop,
                      .xon_xoff = c.flow};
    ASSERT_TRUE(TermiosFromFrame(f, &t));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | 0x100f), c.want_cflag)
        << c.rate << " " << int{c.bits};
    EXPECT_EQ(t.c_ospeed, c.rate);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.want_ixon);
    // XON/XOFF brings its own characters; without it they stay.
    EXPECT_EQ(t.c_cc[VSTART], c.flow ? 0x11 : 0x21);
    EXPECT_EQ(t.c_cc[VSTOP], c.flow ? 0x13 : 0x23);
    // Raw, and the parity check, hardware flow control and hang-up stay.
    EXPECT_EQ(t.c_iflag & ~(IXON | IXOFF), tcflag_t{INPCK | IGNPAR});
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL | CREAD | CLOCAL),
              tcflag_t{CRTSCTS | HUPCL | CREAD | CLOCAL});

    const LineFrame back = FrameFromTermios(t);
    EXPECT_EQ(back.rate, c.rate);
    EXPECT_EQ(back.data_bits, c.bits);
    EXPECT_EQ(back.parity, c.parity);
    EXPECT_EQ(back.stop_bits, c.stop == 0 ? 0 : 2);
    EXPECT_EQ(back.xon_xoff, c.want_ixon != 0);
  }
}

// The whole link on a real device: the settings file's baud index reaches
// the line.
TEST_F(PtyTest, OpenComPortSetsTheLineFromTheSettings) {
  const test::TempDir dir("serial");
  Settings settings(dir.File("Mon0.ini"));
  std::ofstream(settings.IniPath) << "[COM]\nBAUDRATE= 7\nPARITY= 1\nSTOPBIT= 1\n";
  MonotonicClock clock;
  ScriptedOperator op;
  LineRequest line;
  line.com = ReadComSettings(settings);
  line.device_override = device;
  SerialLink link(port, clock, op, line);
  ASSERT_EQ(link.OpenComPort(), -1) << link.LastOpenError();
  const Termios2 t = MasterView();
  EXPECT_EQ(t.c_ospeed, 56000u);
  // Odd parity and two stop bits (the pseudo-terminal drops PARENB itself).
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), tcflag_t{PARODD | CSTOPB});
  EXPECT_EQ(op.ports_opened, (std::vector<std::pair<std::string, int>>{{device, link.Handle()}}));

  std::array<uint8_t, kTransferBufferSize> tb{};
  tb[0] = 0x55;
  link.SendBytes(tb, 1);
  EXPECT_EQ(MasterRead(1), Bytes{0x55});
  const uint8_t reply[] = {0xAA};
  ASSERT_EQ(write(master, reply, 1), 1);
  EXPECT_TRUE(link.WaitForInput(1500));
  EXPECT_EQ(link.ReceiveExact(tb, 1), 1);
  EXPECT_EQ(tb[0], 0xAA);
  link.CloseComPort(link.Handle());
  EXPECT_FALSE(link.IsOpen());
}

}  // namespace
}  // namespace kakikomi::testing

namespace kakikomi::testing {
namespace {

// A read finds nothing, then blocks in the system: the next byte wakes it
// long before its limit.
TEST_F(PtyTest, AWaitWakesWhenTheNextByteArrives) {
  const int h = OpenPort();
  const uint8_t first = 0x11, second = 0x22;
  ASSERT_EQ(write(master, &first, 1), 1);
  uint8_t got[4] = {};
  ASSERT_EQ(port.Read(h, got, 4, 1'000'000, nullptr), 1);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)!write(master, &second, 1);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(h, got, 4, 10'000'000, nullptr), 1);
  later.join();
  EXPECT_EQ(got[0], 0x22);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// The stop wakes a read blocked in the system, from another thread, and a
// read that starts with the stop requested does not wait at all.
TEST_F(PtyTest, TheStopWakesABlockedRead) {
  const int h = OpenPort();
  StopSignal stop;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Request();
  });
  uint8_t got[4] = {};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(h, got, 4, 10'000'000, &stop), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  other.join();
  EXPECT_LT(took, std::chrono::seconds(5)) << "woken by the stop, not by its 10 s limit";
  EXPECT_TRUE(stop.Requested());
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(h, got, 4, 10'000'000, &stop), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
  // A byte that waits is still taken.
  const uint8_t b = 0x42;
  ASSERT_EQ(write(master, &b, 1), 1);
  EXPECT_EQ(WaitForCount(h, 1), 1);
  EXPECT_EQ(port.Read(h, got, 4, 10'000'000, &stop), 1);
}

// The whole link on the pty: a wait of 10 s ends when another thread asks
// for the stop, as ProgramEnded with EndReason::Stopped.
TEST_F(PtyTest, TheStopEndsALinkWaitOnARealLine) {
  MonotonicClock clock;
  ScriptedOperator op;
  LineRequest line;
  line.device_override = device;
  SerialLink link(port, clock, op, line);
  StopSignal stop;
  link.SetStop(&stop);
  ASSERT_EQ(link.OpenComPort(), -1) << link.LastOpenError();
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Request();
  });
  const auto t0 = std::chrono::steady_clock::now();
  try {
    link.WaitForInput(10000);
    ADD_FAILURE() << "the wait should have ended the program";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.reason, EndReason::Stopped);
  }
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(op.ended, std::vector<EndReason>{EndReason::Stopped});
}

// A driver's serial flags as a stand-in keeps them, one record per device.
struct FakeSerial {
  static inline bool known = true;  // false: the call is not known (ENOTTY)
  static inline int flags = 0;
  static inline std::vector<unsigned long> calls;
  static int Call(int, unsigned long request, void* arg) {
    calls.push_back(request);
    if (!known) {
      errno = ENOTTY;
      return -1;
    }
    auto* s = static_cast<serial_struct*>(arg);
    if (request == TIOCGSERIAL) {
      *s = serial_struct{};
      s->flags = flags;
    } else {
      flags = s->flags;
    }
    return 0;
  }
};

TEST_F(PtyTest, LowLatencyIsAskedAtOpeningAndPutBackAtClosing) {
  struct Case {
    const char* name;
    bool known;
    int flags_before;
    int flags_open;  // while the port is open
    std::vector<unsigned long> calls;
  } cases[] = {
      {"set_then_cleared",
       true,
       0x10,
       0x10 | ASYNC_LOW_LATENCY,
       {TIOCGSERIAL, TIOCSSERIAL, TIOCGSERIAL, TIOCSSERIAL}},
      // Already low: left as it is, then and at closing.
      {"already_low", true, ASYNC_LOW_LATENCY, ASYNC_LOW_LATENCY, {TIOCGSERIAL}},
      // A device that does not know the call opens as before.
      {"unknown_call", false, 0, 0, {TIOCGSERIAL}},
  };
  for (const Case& c : cases) {
    FakeSerial::known = c.known;
    FakeSerial::flags = c.flags_before;
    FakeSerial::calls.clear();
    port.SetSerialFlagsCall(&FakeSerial::Call);
    std::string reason;
    const int h = port.Open(device, {}, nullptr, &reason);
    ASSERT_GT(h, 0) << c.name << ": " << reason;
    EXPECT_EQ(FakeSerial::flags, c.flags_open) << c.name;
    EXPECT_TRUE(port.Close(h)) << c.name;
    EXPECT_EQ(FakeSerial::flags, c.flags_before) << c.name;
    EXPECT_EQ(FakeSerial::calls, c.calls) << c.name;
  }
}

TEST_F(PtyTest, APseudoTerminalWithoutSerialFlagsOpensAsBefore) {
  // The system's own call: a pseudo-terminal refuses TIOCGSERIAL.
  serial_struct s{};
  const int probe = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  EXPECT_NE(ioctl(probe, TIOCGSERIAL, &s), 0);
  close(probe);
  const int h = OpenPort();
  ASSERT_GT(h, 0);
  EXPECT_TRUE(port.Write(h, EveryByte().data(), 4));
  EXPECT_EQ(MasterRead(4), (Bytes{0, 1, 2, 3}));
  EXPECT_TRUE(port.Close(h));
}

}  // namespace
}  // namespace kakikomi::testing
