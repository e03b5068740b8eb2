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

#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "serial/scripted_port.h"
#include "serial/serial_link.h"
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

  int OpenPort(uint32_t rate = 115200) {
    std::string reason;
    const int h = port.Open(device, &reason);
    EXPECT_GT(h, 0) << reason;
    PortState s;
    EXPECT_TRUE(port.GetState(h, &s));
    s.BaudRate = rate;
    s.ByteSize = 8;
    s.Parity = 0;
    s.StopBits = 0;
    EXPECT_TRUE(port.SetState(h, s));
    return h;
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
    port.WaitInput(h, 1000);
    const int n = port.ClearErrorsAndCount(h);
    ASSERT_GE(n, 0);
    Bytes chunk(static_cast<size_t>(n));
    ASSERT_EQ(port.Read(h, chunk.data(), n), n);
    got.insert(got.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(got, all);
  EXPECT_TRUE(port.Close(h));
}

TEST_F(PtyTest, ReadsTakeOnlyWhatWaitsAndNoMoreThanAsked) {
  const int h = OpenPort();
  uint8_t buf[16] = {};
  EXPECT_EQ(port.Read(h, buf, 16), 0) << "nothing waiting: no wait either";
  const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(write(master, ten.data(), ten.size()), 10);
  for (int i = 0; i < 100 && port.ClearErrorsAndCount(h) < 10; ++i) port.WaitInput(h, 1000);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 10);
  EXPECT_EQ(port.Read(h, buf, 4), 4);
  EXPECT_EQ(port.ClearErrorsAndCount(h), 6);
  EXPECT_EQ(port.Read(h, buf + 4, 16), 6);
  EXPECT_EQ(Bytes(buf, buf + 10), ten);
}

// The system holds at most 4095 unread bytes of a terminal; the port's own
// queue of 12800 takes them at each count, so a writer program's echo of
// 5000 bytes is counted whole. Beyond the queue's size the rest waits in the
// system until reads make room.
TEST_F(PtyTest, TheInputQueueHoldsMoreThanTheSystemDoes) {
  for (const std::size_t total : {std::size_t{5000}, std::size_t{13000}}) {
    const int h = OpenPort();
    ASSERT_TRUE(port.SetupQueues(h, 12800, 1200));
    Bytes sent(total);
    for (std::size_t i = 0; i < total; ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    std::size_t written = 0;
    int count = 0;
    for (int i = 0; i < 2000 && (written < total ||
                                 count < static_cast<int>(std::min<std::size_t>(total, 12800)));
         ++i) {
      if (written < total) {
        const ssize_t w = write(master, sent.data() + written, total - written);
        if (w > 0) written += static_cast<std::size_t>(w);
      }
      port.WaitInput(h, 1000);
      count = port.ClearErrorsAndCount(h);
      ASSERT_GE(count, 0);
    }
    ASSERT_EQ(written, total);
    const int queued = static_cast<int>(std::min<std::size_t>(total, 12800));
    EXPECT_EQ(count, queued) << total << " bytes sent";
    Bytes got(total);
    EXPECT_EQ(port.Read(h, got.data(), queued), queued);
    if (total > 12800) {
      for (int i = 0; i < 100 && port.ClearErrorsAndCount(h) < static_cast<int>(total) - queued;
           ++i) {
        port.WaitInput(h, 1000);
      }
      EXPECT_EQ(port.ClearErrorsAndCount(h), static_cast<int>(total) - queued);
      EXPECT_EQ(port.Read(h, got.data() + queued, static_cast<int>(total)),
                static_cast<int>(total) - queued);
    }
    EXPECT_EQ(got, sent) << total << " bytes sent";
    EXPECT_TRUE(port.Close(h));
  }
}

TEST_F(PtyTest, ASecondOpenFailsWithTheReason) {
  const int h = OpenPort();
  for (int attempt = 0; attempt < 2; ++attempt) {
    PosixPort other;
    std::string reason;
    EXPECT_EQ(other.Open(device, &reason), -1);
    EXPECT_FALSE(reason.empty());
    std::string same_reason;
    EXPECT_EQ(port.Open(device, &same_reason), -1) << "also from the same program";
  }
  EXPECT_TRUE(port.Close(h));
  PosixPort after;
  std::string reason;
  const int again = after.Open(device, &reason);
  EXPECT_GT(again, 0) << "free again once closed: " << reason;
}

TEST_F(PtyTest, AMissingDeviceGivesTheSystemsReason) {
  std::string reason;
  EXPECT_EQ(port.Open("/dev/kakikomi-no-such-tty", &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(port.Open("/dev/null", &reason), -1) << "not a terminal";
  EXPECT_FALSE(reason.empty());
}

struct FrameCase {
  const char* name;
  uint32_t rate;
  uint8_t bits, parity, stop;
  uint32_t flags;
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
  const int h = port.Open(device, &reason);
  ASSERT_GT(h, 0) << reason;
  PortState s;
  ASSERT_TRUE(port.GetState(h, &s));
  s.BaudRate = c.rate;
  s.ByteSize = c.bits;
  s.Parity = c.parity;
  s.StopBits = c.stop;
  s.Flags = c.flags;
  s.XonChar = 0x11;
  s.XoffChar = 0x13;
  ASSERT_TRUE(port.SetState(h, s));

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

  PortState back;
  ASSERT_TRUE(port.GetState(h, &back));
  EXPECT_EQ(back.BaudRate, c.rate);
  EXPECT_EQ(back.StopBits, c.stop == 0 ? 0 : 2);
  EXPECT_EQ(back.Flags & 0x300, c.xonxoff ? 0x300u : 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameCase{.name = "Rate9600_8N1", .rate = 9600, .bits = 8, .parity = 0, .stop = 0, .flags = 0, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = false, .code = B9600},
        FrameCase{.name = "Rate56000_8N1", .rate = 56000, .bits = 8, .parity = 0, .stop = 0, .flags = 0, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = false, .code = 0},
        FrameCase{.name = "Rate4800_7E2", .rate = 4800, .bits = 7, .parity = 2, .stop = 2, .flags = 0, .size_bits = CS7, .parity_bits = PARENB, .two_stop = true, .xonxoff = false, .code = B4800},
        FrameCase{.name = "Rate19200_8O1", .rate = 19200, .bits = 8, .parity = 1, .stop = 0, .flags = 0, .size_bits = CS8, .parity_bits = PARENB | PARODD, .two_stop = false, .xonxoff = false, .code = B19200},
        FrameCase{.name = "Mark", .rate = 38400, .bits = 8, .parity = 3, .stop = 0, .flags = 0, .size_bits = CS8, .parity_bits = PARENB | PARODD | CMSPAR, .two_stop = false, .xonxoff = false, .code = B38400},
        FrameCase{.name = "Space", .rate = 115200, .bits = 8, .parity = 4, .stop = 0, .flags = 0, .size_bits = CS8, .parity_bits = PARENB | CMSPAR, .two_stop = false, .xonxoff = false, .code = B115200},
        FrameCase{.name = "XonXoff", .rate = 9600, .bits = 8, .parity = 0, .stop = 0, .flags = 0x300, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = true, .code = B9600},
        FrameCase{.name = "OneSwitchIsNotXonXoff", .rate = 9600, .bits = 8, .parity = 0, .stop = 0, .flags = 0x100, .size_bits = CS8, .parity_bits = 0, .two_stop = false, .xonxoff = false, .code = B9600}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(PtyTest, RejectsAFrameTheLineCannotHave) {
  std::string reason;
  const int h = port.Open(device, &reason);
  ASSERT_GT(h, 0);
  PortState s;
  ASSERT_TRUE(port.GetState(h, &s));
  for (auto bad : {+[](PortState& p) { p.ByteSize = 9; }, +[](PortState& p) { p.Parity = 5; },
                   +[](PortState& p) { p.BaudRate = 0; }}) {
    PortState b = s;
    bad(b);
    EXPECT_FALSE(port.SetState(h, b));
  }
}

TEST_F(PtyTest, SingleByteSendsTakeAtLeastTheirLineTime) {
  const int h = OpenPort(9600);
  const uint8_t byte = 0x00;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(port.Write(h, &byte, 1));
  const auto took = std::chrono::steady_clock::now() - t0;
  // Ten bits a byte at 9600 bit/s: 104.2 ms for 100 bytes.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(), 104'000);
  EXPECT_EQ(MasterRead(100), Bytes(100, 0x00));
}

TEST_F(PtyTest, ASendHeldByXoffGivesUpAfterTheWriteTimeout) {
  std::string reason;
  const int h = port.Open(device, &reason);
  ASSERT_GT(h, 0);
  PortState s;
  ASSERT_TRUE(port.GetState(h, &s));
  s.BaudRate = 115200;
  s.Flags |= PortState::kOutX | PortState::kInX;
  s.XonChar = 0x11;
  s.XoffChar = 0x13;
  ASSERT_TRUE(port.SetState(h, s));
  ASSERT_TRUE(port.SetTimeouts(h, PortTimeouts{100, 1, 100, 1, 100}));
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
TEST(TermiosFromState, MapsTheFrameAndKeepsTheOtherFields) {
  KernelTermios reported{};
  reported.c_iflag = ICRNL | IXANY | INPCK | IGNPAR;
  reported.c_oflag = OPOST | ONLCR;
  reported.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
  reported.c_cflag = B38400 | CS5 | CRTSCTS | HUPCL;
  struct Case {
    uint32_t rate;
    uint8_t bits, parity, stop;
    uint32_t flags;
    tcflag_t want_cflag;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD
    tcflag_t want_ixon;
  };
  const tcflag_t kBother = 0x1000;
  const Case cases[] = {
      // clang-format off
      {.rate = 4800, .bits = 8, .parity = 0, .stop = 0, .flags = 0, .want_cflag = CS8 | B4800, .want_ixon = 0},
      {.rate = 56000, .bits = 8, .parity = 0, .stop = 0, .flags = 0, .want_cflag = CS8 | kBother, .want_ixon = 0},
      {.rate = 9600, .bits = 7, .parity = 2, .stop = 2, .flags = 0, .want_cflag = CS7 | PARENB | CSTOPB | B9600, .want_ixon = 0},
      {.rate = 19200, .bits = 8, .parity = 1, .stop = 0, .flags = 0x300, .want_cflag = CS8 | PARENB | PARODD | B19200, .want_ixon = IXON | IXOFF},
      {.rate = 19200, .bits = 6, .parity = 3, .stop = 0, .flags = 0x200, .want_cflag = CS6 | PARENB | PARODD | CMSPAR | B19200, .want_ixon = 0},
      {.rate = 19200, .bits = 5, .parity = 4, .stop = 1, .flags = 0, .want_cflag = CS5 | PARENB | CMSPAR | CSTOPB | B19200, .want_ixon = 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    KernelTermios t = reported;
    PortState s;
    s.BaudRate = c.rate;
    s.ByteSize = c.bits;
    s.Parity = c.parity;
    s.StopBits = c.stop;
    s.Flags = c.flags;
    s.XonChar = 0x21;
    s.XoffChar = 0x23;
    ASSERT_TRUE(TermiosFromState(s, &t));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | 0x100f), c.want_cflag)
        << c.rate << " " << int{c.bits};
    EXPECT_EQ(t.c_ospeed, c.rate);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.want_ixon);
    EXPECT_EQ(t.c_cc[VSTART], 0x21);
    EXPECT_EQ(t.c_cc[VSTOP], 0x23);
    // Raw, and the parity check, hardware flow control and hang-up stay.
    EXPECT_EQ(t.c_iflag & ~(IXON | IXOFF), tcflag_t{INPCK | IGNPAR});
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL | CREAD | CLOCAL),
              tcflag_t{CRTSCTS | HUPCL | CREAD | CLOCAL});

    PortState back;
    StateFromTermios(t, &back);
    EXPECT_EQ(back.BaudRate, c.rate);
    EXPECT_EQ(back.ByteSize, c.bits);
    EXPECT_EQ(back.Parity, c.parity);
    EXPECT_EQ(back.StopBits, c.stop == 0 ? 0 : 2);
    EXPECT_EQ(back.Flags, c.want_ixon ? 0x300u : 0u);
    EXPECT_EQ(back.opaque.size(), sizeof t);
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
  SerialLink link(settings, port, clock, op);
  link.DeviceOverride = device;
  link.LoadComSettings();
  ASSERT_EQ(link.OpenComPort(), -1) << link.LastOpenError;
  const Termios2 t = MasterView();
  EXPECT_EQ(t.c_ospeed, 56000u);
  // Odd parity and two stop bits (the pseudo-terminal drops PARENB itself).
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), tcflag_t{PARODD | CSTOPB});
  EXPECT_NE(ReadFile(settings.IniPath).find("hCommDev= " + std::to_string(link.ComHandle)),
            std::string::npos);

  link.TransferBuffer[0] = 0x55;
  link.SendBytes(link.TransferBuffer, 1);
  EXPECT_EQ(MasterRead(1), Bytes{0x55});
  const uint8_t reply[] = {0xAA};
  ASSERT_EQ(write(master, reply, 1), 1);
  EXPECT_TRUE(link.WaitForInput(1500));
  EXPECT_EQ(link.ReceiveExact(link.TransferBuffer, 1), 1);
  EXPECT_EQ(link.TransferBuffer[0], 0xAA);
  link.CloseComPort(link.ComHandle);
  EXPECT_EQ(link.PortIsOpen, 0);
}

}  // namespace
}  // namespace kakikomi::testing

namespace kakikomi::testing {
namespace {

TEST_F(PtyTest, AWaitForMoreWakesWhenTheNextByteArrives) {
  const int h = OpenPort();
  const uint8_t first = 0x11, second = 0x22;
  ASSERT_EQ(write(master, &first, 1), 1);
  for (int i = 0; i < 100 && port.ClearErrorsAndCount(h) < 1; ++i) port.WaitInput(h, 1000);
  ASSERT_EQ(port.ClearErrorsAndCount(h), 1);
  // One byte is already waiting; the wait must still notice the next one
  // instead of sleeping out its whole limit.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)!write(master, &second, 1);
  });
  bool woke = false;
  for (int i = 0; i < 5 && !woke; ++i) {
    port.WaitInput(h, 2'000'000);
    woke = port.ClearErrorsAndCount(h) == 2;
  }
  later.join();
  EXPECT_TRUE(woke);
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
    const int h = port.Open(device, &reason);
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
