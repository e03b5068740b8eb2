// The board's side of a USB adapter and of the writer's serial unit: the
// adapter's delay on the way to the host, the board's own bit rate below
// the host's, and the echo loops that overrun when the host sends too far
// ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/sim/script_host.h"

namespace kakikomi::sim::testing {
namespace {

constexpr int64_t kByte9600 = 1042;  // one 8N1 byte at 9600 bit/s, rounded up

Options Board(Chip chip, double latency_ms = 0, double rate_error = 0) {
  Options o;
  o.chip = chip;
  o.usb_latency_ms = latency_ms;
  o.rate_error_pct = rate_error;
  return o;
}

TEST(UsbLatency, DelaysTheBoardsBytesOnTheirWayToTheHostOnly) {
  struct Case {
    double latency_ms, rate_error;
    int64_t reply_after_us;  // from the host's byte complete to the reply arriving
  } cases[] = {
      {0, 0, kByte9600},
      {2, 0, kByte9600 + 2000},
      {16, 0, kByte9600 + 16000},
      {0.5, 0, kByte9600 + 500},
      // 3 % slow: the board's byte takes 1042 / 0.97 us.
      {0, 3, 1074},
      {1, 3, 1074 + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.latency_ms << " ms, " << c.rate_error << " %");
    ScriptHost h(Board(Chip::H8_3052F, c.latency_ms, c.rate_error));
    ASSERT_EQ(h.Say({0x00}), Bytes{0x00});
    EXPECT_EQ(h.last_at, kByte9600 + c.reply_after_us);
    // The board's own timeline does not move: its transcript has the reply
    // complete on its line one of its byte times after the host's byte.
    const auto& t = h.target.Transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].at_us - t[0].at_us, c.rate_error > 0 ? 1074 : kByte9600);
  }
}

Bytes Pattern(int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST(SerialUnit, AnEchoAwaitedByteByByteNeverOverrunsEitherLoop) {
  for (auto loop : {Options::SciLoop::Tdre, Options::SciLoop::Tend}) {
    for (double latency : {0.0, 2.0, 16.0}) {
      SCOPED_TRACE(::testing::Message() << (loop == Options::SciLoop::Tend ? "tend" : "tdre")
                                        << ", " << latency << " ms");
      Options o = Board(Chip::H8_3052F, latency, 3);
      o.sci = true;
      o.sci_loop = loop;
      WindowHost h(o);
      h.ToData();
      const Bytes data = Pattern(128);
      EXPECT_EQ(h.Stream(data, 1), data);
      EXPECT_FALSE(h.target.Overrun());
      EXPECT_EQ(h.Say({'E'}), Bytes{'?'});
      EXPECT_TRUE(h.target.Deviations().empty()) << h.target.Deviations().front();
    }
  }
}

TEST(SerialUnit, AnOverrunSilencesTheWriter) {
  // A board 3 % slow falls behind a host that sends a block back to back:
  // a byte completes before the loop has read the one before it.
  for (auto loop : {Options::SciLoop::Tdre, Options::SciLoop::Tend}) {
    SCOPED_TRACE(loop == Options::SciLoop::Tend ? "tend" : "tdre");
    Options o = Board(Chip::H8_3052F, 0, 3);
    o.sci = true;
    o.sci_loop = loop;
    WindowHost h(o);
    h.ToData();
    const Bytes data = Pattern(128);
    const Bytes echoes = h.Stream(data, 128);
    EXPECT_TRUE(h.target.Overrun());
    EXPECT_LT(echoes.size(), data.size());
    EXPECT_TRUE(std::equal(echoes.begin(), echoes.end(), data.begin()));
    // Nothing more is heard: no prompt after the block's end.
    EXPECT_TRUE(h.Say({'E'}).empty());
    ASSERT_FALSE(h.target.Deviations().empty());
    EXPECT_NE(h.target.Deviations().front().find("overran"), std::string::npos);
  }
  // Without the serial unit modelled the board takes the same stream.
  WindowHost h(Board(Chip::H8_3052F, 0, 3));
  h.ToData();
  EXPECT_EQ(h.Stream(Pattern(128), 128), Pattern(128));
  EXPECT_FALSE(h.target.Overrun());
}

}  // namespace
}  // namespace kakikomi::sim::testing
