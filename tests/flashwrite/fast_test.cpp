// The 3069F's fast mode against the simulated board in virtual time: the
// raised bit rate, its refusal and its missing confirmation, the
// acknowledgements taken as they come under the same limits.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;

sim::Options Board() {
  sim::Options o;
  o.chip = Chip::H8_3069F;
  return o;
}

// A fast write with the clock entered as the user would.
struct FastRig : Rig {
  explicit FastRig(RigOptions o, const std::string& clock = "20") : Rig(std::move(o)) {
    op.answers = {Answer::No};
    op.entries = {clock};
    mode = {.fast = true, .rate = 0};
  }
  explicit FastRig(const sim::Options& s, const std::string& clock = "20")
      : FastRig(RigOptions{s, false, true}, clock) {}
};

// 64 KB with no erased block among them.
std::map<uint32_t, Bytes> DenseImage(int bytes = 64 * 1024) {
  Bytes data(static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 13 + i / 256) & 0x7F);
  return {{0, data}};
}

sim::Fault FaultOf(const std::string& text) {
  sim::Fault f;
  std::string error;
  EXPECT_TRUE(sim::ParseFault(text, &f, &error)) << error;
  return f;
}

TEST(Fast3069, DenseImageReachesTheFlashAtTheRaisedRate) {
  RigOptions o{Board(), true, true};
  FastRig rig(o);
  std::vector<int> sends;
  rig.noise->on_write = [&](NoisyLine&, const uint8_t*, int n) { sends.push_back(n); };
  rig.SetImage(DenseImage());
  rig.Run();
  ASSERT_EQ(rig.result.code, 20) << rig.result.message;
  EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash());
  EXPECT_TRUE(rig.sim->target().Deviations().empty()) << rig.sim->target().Deviations().front();
  EXPECT_EQ(rig.sim->target().LineRate(), 76800u);
  EXPECT_EQ(rig.sim->frame().rate, 76800u);
  // Each programming message in one send.
  EXPECT_EQ(std::count(sends.begin(), sends.end(), 134), 512);
  EXPECT_TRUE(rig.op.refusals.empty());
  EXPECT_TRUE(rig.op.hints.empty());

  // No pause after an acknowledgement: the next block's first byte is on
  // the line one byte time after the acknowledgement has come in.
  const int64_t byte_us = sim::ByteMicros(76800, 8, 0, 0);
  const auto& events = rig.sim->target().Transcript();
  int blocks_checked = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].from_host || !events[i + 1].from_host || events[i + 1].byte != 0x50) continue;
    EXPECT_EQ(events[i + 1].at_us - events[i].at_us, byte_us) << "after event " << i;
    ++blocks_checked;
  }
  EXPECT_EQ(blocks_checked, 513);  // every block and the end, each after an acknowledgement
}

TEST(Fast3069, ChoosesTheHighestRateTheClockMakes) {
  struct Case {
    const char* clock;
    uint32_t max_rate;
    uint32_t rate;
  } cases[] = {{"10", kDefaultMaxRate, 76800},
               {"16", kDefaultMaxRate, 38400},
               {"18.432", kDefaultMaxRate, 115200},
               {"20", kDefaultMaxRate, 76800},
               {"24.576", kDefaultMaxRate, 76800},
               {"25", kDefaultMaxRate, 76800},
               // A cap above the default lets the write go higher; one below
               // takes the next rate down the clock makes.
               {"25", 230400, 153600},
               {"20", 76799, 57600},
               // None of the rates: the matched rate stays.
               {"12", kDefaultMaxRate, 9600}};
  for (const Case& c : cases) {
    FastRig rig(Board(), c.clock);
    rig.mode.max_rate = c.max_rate;
    rig.SetImage(PatternImage());
    rig.Run();
    EXPECT_EQ(rig.result.code, 20) << c.clock;
    EXPECT_EQ(rig.sim->target().LineRate(), c.rate) << c.clock;
    EXPECT_EQ(rig.sim->frame().rate, c.rate) << c.clock;
    // The operator hears the rate the write goes on at; nothing when it
    // stays at the matched one.
    EXPECT_EQ(rig.op.raised_rates,
              c.rate == 9600 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.rate})
        << c.clock;
    EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash()) << c.clock;
    EXPECT_TRUE(rig.op.refusals.empty()) << c.clock;
  }
}

// A 25 MHz board makes none of 115200 and 57600 within 2 %: the dense
// 64 KB write goes at 76800 by default, at 153600 under a higher cap, each
// in less virtual time than at 38400, the best of the rates once offered.
TEST(Fast3069, ATwentyFiveMegahertzBoardWritesAbove38400) {
  struct Case {
    uint32_t rate;  // asked for; 0: chosen up to the cap
    uint32_t max_rate;
    uint32_t line_rate;
  } cases[] = {{38400, kDefaultMaxRate, 38400}, {0, kDefaultMaxRate, 76800}, {0, 230400, 153600}};
  std::vector<int64_t> took_us;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_rate);
    FastRig rig(Board(), "25");
    rig.mode.rate = c.rate;
    rig.mode.max_rate = c.max_rate;
    rig.SetImage(DenseImage());
    const int64_t start = rig.clock.NowMicros();
    rig.Run();
    ASSERT_EQ(rig.result.code, 20) << rig.result.message;
    EXPECT_EQ(rig.sim->target().LineRate(), c.line_rate);
    EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash());
    took_us.push_back(rig.clock.NowMicros() - start);
  }
  // The bytes on the line dominate: each doubling of the rate saves a good
  // part of the time.
  EXPECT_LT(took_us[1], took_us[0] * 3 / 4) << took_us[0] << " " << took_us[1];
  EXPECT_LT(took_us[2], took_us[1] * 3 / 4) << took_us[1] << " " << took_us[2];
}

TEST(Fast3069, AskedRateIsUsedWhenTheClockMakesIt) {
  FastRig rig(Board(), "20");
  rig.mode = {.fast = true, .rate = 38400};
  rig.SetImage(PatternImage());
  rig.Run();
  EXPECT_EQ(rig.result.code, 20);
  EXPECT_EQ(rig.sim->target().LineRate(), 38400u);
}

TEST(Fast3069, RefusedRateFallsBackToTheMatchedRate) {
  // A board that takes nothing above the matched rate, and one whose
  // line is slower than its chip's serial unit could go.
  struct Case {
    const char* name;
    uint32_t max_rate;
  } cases[] = {{"at_the_matched_rate", 19200}, {"below_the_raised_rate", 38400}};
  for (const Case& c : cases) {
    sim::Options o = Board();
    o.max_rate = c.max_rate;
    FastRig rig(o, "20");
    rig.SetImage(PatternImage());
    rig.Run();
    ASSERT_EQ(rig.result.code, 20) << c.name;
    EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash()) << c.name;
    EXPECT_EQ(rig.sim->target().LineRate(), 19200u) << c.name;
    ASSERT_EQ(rig.op.refusals.size(), 1u) << c.name;
    EXPECT_TRUE(rig.op.raised_rates.empty()) << c.name;
    EXPECT_EQ(rig.op.refusals[0].asked, 76800u);
    EXPECT_EQ(rig.op.refusals[0].going_on_at, 19200u);
    EXPECT_EQ(rig.op.refusals[0].error, 0x24);
    EXPECT_TRUE(rig.op.hints.empty());
    // The selection at 76800, then the one the standard dialogue sends.
    const Bytes host = rig.HostBytes();
    const Bytes raised{0x3F, 0x07, 0x03, 0x00, 0x07, 0xD0, 0x01, 0x01, 0x01, 0xDD};
    const Bytes matched{0x3F, 0x07, 0x00, 0xC0, 0x07, 0xD0, 0x01, 0x01, 0x01, 0x20};
    auto at = std::search(host.begin(), host.end(), raised.begin(), raised.end());
    ASSERT_NE(at, host.end()) << c.name;
    EXPECT_TRUE(std::equal(matched.begin(), matched.end(), at + 10)) << c.name;
  }
}

// Every way the fast dialogue can end early, with its code; a hint only
// where the raised rate was not confirmed.
TEST(Fast3069, OutcomesOfTheFastDialogue) {
  struct Case {
    const char* fault;
    uint8_t code;
    bool hint;
  } cases[] = {
      {"device=wrong", 5, false},     {"clockmode=silence", 6, false},
      {"bitrate=silence", 8, false},  {"bitrate=wrong", 9, false},
      {"confirm=silence", 10, true},  {"confirm=wrong", 11, true},
      {"progstate=wrong", 13, false}, {"progsel=silence", 14, false},
      {"prog:1=silence", 16, false},  {"prog:1=wrong", 17, false},
      {"progend=silence", 18, false}, {"progend=wrong", 19, false},
  };
  for (const Case& c : cases) {
    sim::Options o = Board();
    o.faults = {FaultOf(c.fault)};
    FastRig rig(o);
    rig.SetImage(PatternImage(0, 300));
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code) << c.fault;
    EXPECT_EQ(rig.op.hints.size(), c.hint ? 1u : 0u) << c.fault;
    EXPECT_FALSE(rig.sim->is_open()) << c.fault;
  }
}

TEST(Fast3069, RefusedFallbackSelectionEndsWithItsCode) {
  sim::Options o = Board();
  o.max_rate = 19200;
  o.faults = {FaultOf("bitrate:1=wrong:BF24")};
  FastRig rig(o);
  rig.SetImage(PatternImage());
  rig.Run();
  EXPECT_EQ(rig.result.code, 9);
  EXPECT_EQ(rig.op.refusals.size(), 1u);
}

TEST(Fast3069, PortThatCannotTakeTheRaisedRateEndsAtTheConfirmation) {
  FastRig rig(Board());
  rig.sim->refuse_rates = {76800};
  rig.SetImage(PatternImage());
  rig.Run();
  EXPECT_EQ(rig.result.code, 10);
  EXPECT_EQ(rig.op.hints.size(), 1u);
}

TEST(Fast3069, BlockAcknowledgementWithinFifteenHundredMilliseconds) {
  // The first block's acknowledgement arrives 2 ms before or after the
  // limit, counted from just before the message goes out.
  const int64_t byte_us = sim::ByteMicros(76800, 8, 0, 0);
  const sim::Options plain = Board();
  const int64_t line_us = 135 * byte_us + plain.program_ms * 1000;
  const int under = static_cast<int>((1500000 - line_us) / 1000) - 2;
  struct Case {
    int delay_ms;
    uint8_t code;
  } cases[] = {{under, 20}, {under + 4, 16}};
  for (const Case& c : cases) {
    sim::Options o = Board();
    o.faults = {FaultOf("prog=delay:" + std::to_string(c.delay_ms))};
    FastRig rig(o);
    rig.SetImage(PatternImage(0, 300));
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code) << c.delay_ms;
  }
}

TEST(Fast3069, InquiryReplyIsTakenWhole) {
  FastRig rig(Board());
  rig.SetImage(PatternImage());
  rig.Run();
  ASSERT_EQ(rig.result.code, 20);
  ASSERT_EQ(rig.op.inquiry_replies.size(), 1u);
  const Bytes& reply = rig.op.inquiry_replies[0];
  ASSERT_GE(reply.size(), 3u);
  EXPECT_EQ(reply.size(), reply[1] + 3u);
  EXPECT_EQ(rig.op.text2[0], InquiryText(reply));
  // The device selection follows the reply's last byte at once.
  const auto& events = rig.sim->target().Transcript();
  auto device = std::find_if(events.begin(), events.end(),
                             [](const auto& e) { return e.from_host && e.byte == 0x10; });
  ASSERT_NE(device, events.begin());
  EXPECT_EQ(device->at_us - std::prev(device)->at_us, sim::ByteMicros(19200, 8, 0, 0));
}

TEST(Fast3069, OtherChipsSendTheSameBytes) {
  // The 3048F as before, byte for byte and pause for pause; the 3052F and
  // 3067F send their blocks' data ahead of the echoes, so the same bytes
  // end sooner.
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F}) {
    sim::Options o;
    o.chip = chip;
    Rig fast(o), standard(o);
    fast.mode = {.fast = true, .rate = 0};
    for (Rig* r : {&fast, &standard}) {
      r->SetImage(PatternImage());
      r->Run();
    }
    EXPECT_EQ(fast.result.code, standard.result.code) << RowOf(chip).name;
    EXPECT_EQ(fast.HostBytes(), standard.HostBytes()) << RowOf(chip).name;
    if (chip == Chip::H8_3048F) {
      EXPECT_EQ(fast.LastHostByteAt(), standard.LastHostByteAt()) << RowOf(chip).name;
    } else {
      EXPECT_LT(fast.LastHostByteAt(), standard.LastHostByteAt()) << RowOf(chip).name;
    }
  }
}

}  // namespace
}  // namespace kakikomi::test
