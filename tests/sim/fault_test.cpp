#include <gtest/gtest.h>

#include <string>

#include "tests/sim/script_host.h"

namespace kakikomi::sim::testing {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  std::string step;
  int k;
  Fault::Kind kind;
  Bytes bytes;
  int ms;
};

TEST(ParseFault, Table) {
  using K = Fault::Kind;
  const ParseCase cases[] = {
      {"match=silence", true, "match", 0, K::Silence, {}, 0},
      {"echo:301=wrong", true, "echo", 301, K::Wrong, {}, 0},
      {"55=wrong:AB", true, "55", 0, K::Wrong, {0xAB}, 0},
      {"data:5=wrong:0x0102ff", true, "data", 5, K::Wrong, {0x01, 0x02, 0xFF}, 0},
      {"progstate=delay:16000", true, "progstate", 0, K::Delay, {}, 16000},
      {"blockreq:3=hangup", true, "blockreq", 3, K::Hangup, {}, 0},
      {"Y=garbage", true, "Y", 0, K::Garbage, {}, 0},
      {"end=garbage:0606", true, "end", 0, K::Garbage, {0x06, 0x06}, 0},
      {"match", false, "", 0, K::Silence, {}, 0},
      {"nostep=silence", false, "", 0, K::Silence, {}, 0},
      {"y=silence", false, "", 0, K::Silence, {}, 0},
      {"echo:-1=silence", false, "", 0, K::Silence, {}, 0},
      {"echo:x=silence", false, "", 0, K::Silence, {}, 0},
      {"echo=loud", false, "", 0, K::Silence, {}, 0},
      {"echo=delay", false, "", 0, K::Silence, {}, 0},
      {"echo=delay:ms", false, "", 0, K::Silence, {}, 0},
      {"echo=silence:5", false, "", 0, K::Silence, {}, 0},
      {"echo=wrong:ABC", false, "", 0, K::Silence, {}, 0},
      {"echo=wrong:GG", false, "", 0, K::Silence, {}, 0},
      {"echo=wrong:", false, "", 0, K::Silence, {}, 0},
  };
  for (const ParseCase& c : cases) {
    Fault f;
    std::string error;
    const bool ok = ParseFault(c.text, &f, &error);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(f.step, c.step) << c.text;
    EXPECT_EQ(f.k, c.k) << c.text;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.bytes, c.bytes) << c.text;
    EXPECT_EQ(f.ms, c.ms) << c.text;
  }
}

// Each case runs a short scripted exchange with one fault and looks at the
// one reply the fault acts on.
struct FaultCase {
  const char* name;
  Chip chip;
  const char* fault;
  std::vector<Bytes> script;  // host turns; the last one draws the reply looked at
  Bytes reply;
  bool hung = false;
  int64_t min_delay_us = 0;  // the reply comes at least this long after the turn
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

const Bytes kBoot00{0x00}, kBoot55{0x55};
const Bytes kWriter3{0x00, 0x03, 0x01, 0x02, 0x03};
const Bytes kTiming52{'S', 20, 15, 98, 165, 0x02, 0x99};
const Bytes kTiming67{'S', 20, 31, 165, 0x01, 0xF2, 0x06, 0x81};

TEST_P(FaultTable, ActsOnItsReplyOnly) {
  const FaultCase& c = GetParam();
  Options o;
  o.chip = c.chip;
  Fault f;
  std::string error;
  ASSERT_TRUE(ParseFault(c.fault, &f, &error)) << error;
  o.faults.push_back(f);
  ScriptHost h(o, c.chip == Chip::H8_3069F ? 19200 : 9600);
  for (std::size_t i = 0; i + 1 < c.script.size(); ++i) h.Say(c.script[i]);
  const int64_t turn_end =
      h.now + static_cast<int64_t>(c.script.back().size()) * ByteMicros(h.baud, 8, 0, 0);
  Bytes got = h.Say(c.script.back());
  EXPECT_EQ(got, c.reply);
  EXPECT_EQ(h.target.HungUp(), c.hung);
  if (c.min_delay_us > 0) {
    EXPECT_GE(h.last_at - turn_end, c.min_delay_us);
  }
}

const Bytes kDevice{0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A};
const Bytes kClockMode{0x11, 0x01, 0x00, 0xEE};
const Bytes kRate{0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2A};

Bytes Block0() {
  Bytes m{0x50, 0, 0, 0, 0};
  m.insert(m.end(), 128, 0x00);
  m.push_back(0xB0);
  return m;
}
Bytes Block1() {
  Bytes m{0x50, 0, 0, 0, 0x80};
  m.insert(m.end(), 128, 0x00);
  m.push_back(0x30);
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTable,
    ::testing::Values(
        FaultCase{"match_silence", Chip::H8_3048F, "match=silence", {kBoot00}, {}},
        FaultCase{"match_wrong", Chip::H8_3048F, "match=wrong", {kBoot00}, {0x80}},
        FaultCase{"f55_wrong_default", Chip::H8_3048F, "55=wrong", {kBoot00, kBoot55}, {0x2A}},
        FaultCase{"f55_wrong_bytes", Chip::H8_3069F, "55=wrong:AA", {kBoot00, kBoot55}, {0xAA}},
        FaultCase{"f55_hangup", Chip::H8_3052F, "55=hangup", {kBoot00, kBoot55}, {}, true},
        FaultCase{"echo_length_byte",
                  Chip::H8_3048F,
                  "echo:1=wrong:FF",
                  {kBoot00, kBoot55, kWriter3},
                  {0x00, 0xFF, 0x01, 0x02, 0x03, 0xAA}},
        FaultCase{"echo_image_byte_silence",
                  Chip::H8_3067F,
                  "echo:3=silence",
                  {kBoot00, kBoot55, kWriter3},
                  {0x00, 0x03, 0x01, 0x03, 0xAA}},
        FaultCase{"echo_garbage",
                  Chip::H8_3052F,
                  "echo:4=garbage:EE",
                  {kBoot00, kBoot55, kWriter3},
                  {0x00, 0x03, 0x01, 0x02, 0x03, 0xEE, 0xAA}},
        FaultCase{"ready_delay",
                  Chip::H8_3048F,
                  "ready=delay:1600",
                  {kBoot00, kBoot55, kWriter3},
                  {0x00, 0x03, 0x01, 0x02, 0x03, 0xAA},
                  false,
                  1600000},
        FaultCase{"ready_silence",
                  Chip::H8_3048F,
                  "ready=silence",
                  {kBoot00, kBoot55, kWriter3},
                  {0x00, 0x03, 0x01, 0x02, 0x03}},
        FaultCase{"clock_wrong",
                  Chip::H8_3048F,
                  "clock=wrong",
                  {kBoot00, kBoot55, kWriter3, {'S'}},
                  {64 ^ 0x80}},
        FaultCase{"writestart_garbage_after",
                  Chip::H8_3048F,
                  "writestart=garbage",
                  {kBoot00, kBoot55, kWriter3, {'S', 20}, {'W', 0x00}},
                  {0x06, 0xA5, 0x5A}},
        FaultCase{"writestart_wrong_ending_15",
                  Chip::H8_3048F,
                  "writestart=wrong:010215",
                  {kBoot00, kBoot55, kWriter3, {'S', 20}, {'W', 0x00}},
                  {0x01, 0x02, 0x15}},
        FaultCase{"blockreq_first_silence",
                  Chip::H8_3048F,
                  "blockreq=silence",
                  {kBoot00, kBoot55, kWriter3, {'S', 20, 'W', 0x00}, {0, 0, 0, 0, 0, 0, 0, 65}},
                  {}},
        FaultCase{"blockreq_second_wrong",
                  Chip::H8_3048F,
                  "blockreq:1=wrong:12",
                  {kBoot00,
                   kBoot55,
                   kWriter3,
                   {'S', 20, 'W', 0x00},
                   {0, 0, 0, 0, 0, 0, 0, 65},
                   [] {
                     Bytes b{0x11};
                     b.insert(b.end(), 64, 0x00);
                     return b;
                   }()},
                  {0x12}},
        FaultCase{"endreq_delay",
                  Chip::H8_3048F,
                  "endreq=delay:1600",
                  {kBoot00,
                   kBoot55,
                   kWriter3,
                   {'S', 20, 'W', 0x00},
                   {0, 0, 0, 0, 0, 0, 0, 1},
                   {0x11, 0x42}},
                  {0x11},
                  false,
                  1600000},
        FaultCase{"end_wrong",
                  Chip::H8_3048F,
                  "end=wrong:15",
                  {kBoot00,
                   kBoot55,
                   kWriter3,
                   {'S', 20, 'W', 0x00},
                   {0, 0, 0, 0, 0, 0, 0, 1},
                   {0x11, 0x42},
                   {0x11, 0xBD}},
                  {0x15}},
        FaultCase{"blockprompt_first_silence",
                  Chip::H8_3052F,
                  "blockprompt=silence",
                  {kBoot00, kBoot55, kWriter3, kTiming52, {'W'}},
                  {}},
        FaultCase{"blockprompt_second_wrong",
                  Chip::H8_3067F,
                  "blockprompt:1=wrong",
                  {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y', 0, 1}, Bytes(32, 0x00), {'E'}},
                  {'?' ^ 0x80}},
        FaultCase{"Y_wrong",
                  Chip::H8_3052F,
                  "Y=wrong:53",
                  {kBoot00, kBoot55, kWriter3, kTiming52, {'W'}, {'Y'}},
                  {'S'}},
        FaultCase{"blocknum_52_pair",
                  Chip::H8_3052F,
                  "blocknum=wrong:0000",
                  {kBoot00, kBoot55, kWriter3, kTiming52, {'W', 'Y'}, {0x01, 0x2C}},
                  {0, 0}},
        FaultCase{"blocknum_67_high",
                  Chip::H8_3067F,
                  "blocknum=silence",
                  {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y'}, {0x01, 0x2C}},
                  {0x2C}},
        FaultCase{"blocknumlo_67",
                  Chip::H8_3067F,
                  "blocknumlo=wrong",
                  {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y'}, {0x01, 0x2C}},
                  {0x01, 0xAC}},
        FaultCase{"data_counts_whole_transfer",
                  Chip::H8_3067F,
                  "data:33=wrong:77",
                  {kBoot00,
                   kBoot55,
                   kWriter3,
                   kTiming67,
                   {'W', 'Y', 0, 0},
                   Bytes(32, 0x01),
                   {'E', 'Y', 0, 1},
                   {0x10, 0x11, 0x12}},
                  {0x10, 0x77, 0x12}},
        FaultCase{"data_hangup",
                  Chip::H8_3052F,
                  "data:2=hangup",
                  {kBoot00, kBoot55, kWriter3, kTiming52, {'W', 'Y', 0, 0}, {1, 2, 3, 4}},
                  {1, 2},
                  true},
        FaultCase{
            "inquiry_silence", Chip::H8_3069F, "inquiry=silence", {kBoot00, kBoot55, {0x20}}, {}},
        FaultCase{
            "device_wrong", Chip::H8_3069F, "device=wrong:15", {kBoot00, kBoot55, kDevice}, {0x15}},
        FaultCase{"clockmode_delay",
                  Chip::H8_3069F,
                  "clockmode=delay:1600",
                  {kBoot00, kBoot55, kDevice, kClockMode},
                  {0x06},
                  false,
                  1600000},
        FaultCase{"bitrate_garbage",
                  Chip::H8_3069F,
                  "bitrate=garbage:FF",
                  {kBoot00, kBoot55, kDevice, kClockMode, kRate},
                  {0x06, 0xFF}},
        FaultCase{"confirm_silence",
                  Chip::H8_3069F,
                  "confirm=silence",
                  {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}},
                  {}},
        FaultCase{"progstate_delay_past_15s",
                  Chip::H8_3069F,
                  "progstate=delay:14000",
                  {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}, {0x40}},
                  {0x06},
                  false,
                  16000000},
        FaultCase{"progsel_wrong",
                  Chip::H8_3069F,
                  "progsel=wrong",
                  {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}, {0x40}, {0x43}},
                  {0x86}},
        FaultCase{"prog_second_wrong",
                  Chip::H8_3069F,
                  "prog:1=wrong:15",
                  {kBoot00,
                   kBoot55,
                   kDevice,
                   kClockMode,
                   kRate,
                   {0x06},
                   {0x40},
                   {0x43},
                   Block0(),
                   Block1()},
                  {0x15}},
        FaultCase{"progend_hangup",
                  Chip::H8_3069F,
                  "progend=hangup",
                  {kBoot00,
                   kBoot55,
                   kDevice,
                   kClockMode,
                   kRate,
                   {0x06},
                   {0x40},
                   {0x43},
                   {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
                  {},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, HangupStopsEverythingAfter) {
  Options o;
  Fault f;
  ASSERT_TRUE(ParseFault("55=hangup", &f, nullptr));
  o.faults = {f};
  ScriptHost h(o);
  h.Say({0x00});
  EXPECT_TRUE(h.Say({0x55}).empty());
  EXPECT_TRUE(h.target.Ended());
  EXPECT_TRUE(h.Say({0x00, 0x03, 0x01}).empty());
}

TEST(Faults, FiredFaultDoesNotFireAgainAfterReset) {
  Options o;
  Fault f;
  ASSERT_TRUE(ParseFault("match=silence", &f, nullptr));
  o.faults = {f};
  ScriptHost h(o);
  EXPECT_TRUE(h.Say({0x00}).empty());
  h.target.Reset();
  EXPECT_EQ(h.Say({0x00}), Bytes{0x00});
}

}  // namespace
}  // namespace kakikomi::sim::testing
