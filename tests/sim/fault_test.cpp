/*
 * Checks faults that disturb chosen replies of a simulated chip, first as text and then in action.
 * A table feeds specs such as "echo:301=wrong" to ParseFault and compares the fields it fills. A
 * second table parses one spec per row, puts it into the Options a ScriptHost is built from, plays
 * the row's host turns in order and compares what the last turn draws, down to hang-up and delay.
 * Two closing tests cover what outlives the faulted reply: a hang-up that silences later turns,
 * and a used-up fault that stays quiet after a reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/script_host.h"

namespace kakikomi::sim::testing {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  FaultStep step;
  // Counts the step's replies from 0, and a spec without ":K" means 0. "blockreq:1" therefore lets
  // the first block request through and strikes the second.
  int k;
  Fault::Kind kind;
  // Empty when the spec names no bytes. A "wrong" fault then flips the top bit of the real reply
  // (0xAA becomes 0x2A), and "garbage" adds 0xA5 0x5A behind it.
  Bytes bytes;
  int ms;
  // Which data byte a flip inverts, from 0. This is the one field with a default, so rows other
  // than "sum=flip:3" leave it out and still have 0 checked.
  int at = 0;
};

// The grammar held here is STEP[:K]=KIND[:ARG]. Step names are case-sensitive ("Y" parses, "y"
// does not), while hex bytes take either case and an optional 0x but need whole pairs, so "ABC" is
// refused. A delay must have a number, silence must have no argument, and flip is refused for a
// step such as "prog".
TEST(ParseFault, Table) {
  using K = Fault::Kind;
  // In rows with .ok = false the step, k, kind, bytes and ms only fill the initializer; the loop
  // leaves such a row before comparing them.
  const ParseCase cases[] = {
      // clang-format off
      {.text = "match=silence", .ok = true, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo:301=wrong", .ok = true, .step = FaultStep::Echo, .k = 301, .kind = K::Wrong, .bytes = {}, .ms = 0},
      {.text = "55=wrong:AB", .ok = true, .step = FaultStep::Answer55, .k = 0, .kind = K::Wrong, .bytes = {0xAB}, .ms = 0},
      {.text = "data:5=wrong:0x0102ff", .ok = true, .step = FaultStep::Data, .k = 5, .kind = K::Wrong, .bytes = {0x01, 0x02, 0xFF}, .ms = 0},
      {.text = "progstate=delay:16000", .ok = true, .step = FaultStep::ProgState, .k = 0, .kind = K::Delay, .bytes = {}, .ms = 16000},
      {.text = "blockreq:3=hangup", .ok = true, .step = FaultStep::BlockReq, .k = 3, .kind = K::Hangup, .bytes = {}, .ms = 0},
      {.text = "Y=garbage", .ok = true, .step = FaultStep::Y, .k = 0, .kind = K::Garbage, .bytes = {}, .ms = 0},
      {.text = "end=garbage:0606", .ok = true, .step = FaultStep::End, .k = 0, .kind = K::Garbage, .bytes = {0x06, 0x06}, .ms = 0},
      {.text = "sum=flip:3", .ok = true, .step = FaultStep::Sum, .k = 0, .kind = K::Flip, .bytes = {}, .ms = 0, .at = 3},
      {.text = "read:2=flip", .ok = true, .step = FaultStep::Read, .k = 2, .kind = K::Flip, .bytes = {}, .ms = 0},
      {.text = "state=silence", .ok = true, .step = FaultStep::State, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "prog=flip", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "read=flip:x", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "match", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "nostep=silence", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "y=silence", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo:-1=silence", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo:x=silence", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=loud", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=delay", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=delay:ms", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=silence:5", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=wrong:ABC", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=wrong:GG", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      {.text = "echo=wrong:", .ok = false, .step = FaultStep::Match, .k = 0, .kind = K::Silence, .bytes = {}, .ms = 0},
      // clang-format on
  };
  for (const ParseCase& c : cases) {
    // Declared inside the loop so that neither a field nor an error text carries over from the row
    // before.
    Fault f;
    std::string error;
    const bool ok = ParseFault(c.text, &f, &error);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
    if (!ok) {
      // A refusal has to come with a message; its wording is left open here.
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(f.step, c.step) << c.text;
    EXPECT_EQ(f.k, c.k) << c.text;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.bytes, c.bytes) << c.text;
    EXPECT_EQ(f.ms, c.ms) << c.text;
    EXPECT_EQ(f.at, c.at) << c.text;
  }
}

// Each case runs a short scripted exchange with one fault and looks at the
// one reply the fault acts on.
struct FaultCase {
  // Doubles as the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores, or gtest rejects the instantiation.
  const char* name;
  // Decides which steps exist and how replies are grouped. For the block number 0x01 0x2C the
  // H8/3067F answers each byte as a step of its own, so "blocknum=silence" still leaves 0x2C,
  // while on the H8/3052F "blocknum=wrong:0000" replaces both bytes at once.
  Chip chip;
  // K runs on across blocks: "data:33" passes over the 32 bytes of the first block and byte 0 of
  // the second, and so hits the second block's byte 1, turning 0x11 into 0x77.
  const char* fault;
  std::vector<Bytes> script;  // host turns; the last one draws the reply looked at
  // All that the last turn draws, not just the faulted part. With "echo:3=silence" the five bytes
  // of kWriter3 come back as 00 03 01 03 followed by 0xAA: only the echo of 0x02 is missing and
  // the exchange goes on.
  Bytes reply;
  bool hung = false;
  // Includes the time the step takes by itself: the progstate row delays by 14,000 ms but expects
  // 16,000,000 us, the other 2 s being the erase. At 0 no timing is checked.
  int64_t min_delay_us = 0;  // the reply comes at least this long after the turn
};

// Found by gtest through the argument's namespace; without it a failing row would be printed as a
// dump of the struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

const Bytes kBoot00{0x00}, kBoot55{0x55};
// A length of 3, high byte first, then three bytes. Echo faults count the length bytes too, so
// "echo:1" strikes the 0x03.
const Bytes kWriter3{0x00, 0x03, 0x01, 0x02, 0x03};
const Bytes kTiming52{'S', 20, 15, 98, 165, 0x02, 0x99};
const Bytes kTiming67{'S', 20, 31, 165, 0x01, 0xF2, 0x06, 0x81};

TEST_P(FaultTable, ActsOnItsReplyOnly) {
  const FaultCase& c = GetParam();
  Options o;
  o.chip = c.chip;
  Fault f;
  std::string error;
  // Stops the row at once, since a misspelled spec would otherwise be played as an exchange
  // without its fault.
  ASSERT_TRUE(ParseFault(c.fault, &f, &error)) << error;
  o.faults.push_back(f);
  // The 3069F rows start at 19200 bit/s because kRate later selects that same rate, so the line
  // speed does not change in mid-script.
  ScriptHost h(o, c.chip == Chip::H8_3069F ? 19200 : 9600);
  // Plays all turns but the last and drops their replies. A script needs at least one turn, as
  // back() on an empty vector is undefined.
  for (std::size_t i = 0; i + 1 < c.script.size(); ++i) h.Say(c.script[i]);
  // Taken before the last turn is sent, so the delay is measured from that turn's final byte and
  // not its first. At 9600 bit/s a byte takes 1042 us, which puts the end of kWriter3 5210 us
  // after h.now.
  const int64_t turn_end =
      h.now + static_cast<int64_t>(c.script.back().size()) * ByteMicros(h.baud, 8, 0, 0);
  Bytes got = h.Say(c.script.back());
  EXPECT_EQ(got, c.reply);
  EXPECT_EQ(h.target.HungUp(), c.hung);
  // Only a lower bound, so the chip's own working time may come on top of the fault's delay.
  if (c.min_delay_us > 0) {
    EXPECT_GE(h.last_at - turn_end, c.min_delay_us);
  }
}

// The last byte of these 3069F frames brings the sum of the whole frame to 0 modulo 256: the bytes
// before it add up to 0xD6 here, and 0xD6 + 0x2A = 0x100. Recompute it whenever a byte is changed.
const Bytes kDevice{0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A};
const Bytes kClockMode{0x11, 0x01, 0x00, 0xEE};
// 0x00C0 is 192, the rate in units of 100 bit/s (19200), and 0x09C4 is 2500, the clock in units of
// 0.01 MHz (25 MHz).
const Bytes kRate{0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2A};

// Covers addresses 0 to 0x7F. The read_flip row relies on that end: its three bytes from 0x7E are
// 00 00 FF, and inverting byte 1 gives 00 FF FF.
Bytes Block0() {
  Bytes m{0x50, 0, 0, 0, 0};
  m.insert(m.end(), 128, 0x00);
  m.push_back(0xB0);
  return m;
}
// The next 128 bytes, at address 0x80. The address counts in the checksum: 0x50 + 0x80 = 0xD0,
// hence 0x30 where Block0 has 0xB0.
Bytes Block1() {
  Bytes m{0x50, 0, 0, 0, 0x80};
  m.insert(m.end(), 128, 0x00);
  m.push_back(0x30);
  return m;
}

// Up to the end of programming, block 0 written with 0x00.
std::vector<Bytes> ToTheEnd(Bytes check) {
  // The order is fixed: matching, selections, confirmation, the two programming commands, one
  // block, then the frame with address 0xFFFFFFFF that ends programming. The check goes last
  // because FaultTable compares the reply to the final turn.
  return {kBoot00,         kBoot55, kDevice, kClockMode, kRate,
          {0x06},          {0x40},  {0x43},  Block0(),   {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4},
          std::move(check)};
}
// The sum of that flash with one of its bytes inverted.
Bytes SumReplyWith(uint32_t flip) {
  // The 128 zero bytes add nothing and the other 524,160 are 0xFF, giving 0x07F78080. The product
  // is formed before the XOR, so a flip of 0xFF yields 0x07F7807F and 0xFF000000 yields
  // 0xF8F78080.
  const uint32_t sum = (512u * 1024 - 128) * 0xFF ^ flip;
  // The checksum is taken over the already inverted sum, so a flipped reply is still a well-formed
  // frame and only its value is off.
  return Checksummed({0x5B, 0x04, static_cast<uint8_t>(sum >> 24), static_cast<uint8_t>(sum >> 16),
                      static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTable,
    ::testing::Values(
        FaultCase{.name = "sum_flip_low_byte", .chip = Chip::H8_3069F, .fault = "sum=flip:3", .script = ToTheEnd({0x4B}), .reply = SumReplyWith(0xFF)},
        FaultCase{.name = "sum_flip_high_byte", .chip = Chip::H8_3069F, .fault = "sum=flip", .script = ToTheEnd({0x4B}), .reply = SumReplyWith(0xFF000000)},
        FaultCase{.name = "sum_silence", .chip = Chip::H8_3069F, .fault = "sum=silence", .script = ToTheEnd({0x4B}), .reply = {}},
        FaultCase{.name = "read_flip", .chip = Chip::H8_3069F, .fault = "read=flip:1", .script = ToTheEnd(Checksummed({0x52, 0x09, 0x01, 0, 0, 0, 0x7E, 0, 0, 0, 3})), .reply = Checksummed({0x52, 0, 0, 0, 3, 0x00, 0xFF, 0xFF})},
        FaultCase{.name = "read_refused", .chip = Chip::H8_3069F, .fault = "read=wrong:D22A", .script = ToTheEnd(Checksummed({0x52, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 1})), .reply = {0xD2, 0x2A}},
        FaultCase{.name = "match_silence", .chip = Chip::H8_3048F, .fault = "match=silence", .script = {kBoot00}, .reply = {}},
        FaultCase{.name = "match_wrong", .chip = Chip::H8_3048F, .fault = "match=wrong", .script = {kBoot00}, .reply = {0x80}},
        FaultCase{.name = "f55_wrong_default", .chip = Chip::H8_3048F, .fault = "55=wrong", .script = {kBoot00, kBoot55}, .reply = {0x2A}},
        FaultCase{.name = "f55_wrong_bytes", .chip = Chip::H8_3069F, .fault = "55=wrong:AA", .script = {kBoot00, kBoot55}, .reply = {0xAA}},
        FaultCase{.name = "f55_hangup", .chip = Chip::H8_3052F, .fault = "55=hangup", .script = {kBoot00, kBoot55}, .reply = {}, .hung = true},
        FaultCase{.name = "echo_length_byte", .chip = Chip::H8_3048F, .fault = "echo:1=wrong:FF", .script = {kBoot00, kBoot55, kWriter3}, .reply = {0x00, 0xFF, 0x01, 0x02, 0x03, 0xAA}},
        FaultCase{.name = "echo_image_byte_silence", .chip = Chip::H8_3067F, .fault = "echo:3=silence", .script = {kBoot00, kBoot55, kWriter3}, .reply = {0x00, 0x03, 0x01, 0x03, 0xAA}},
        FaultCase{.name = "echo_garbage", .chip = Chip::H8_3052F, .fault = "echo:4=garbage:EE", .script = {kBoot00, kBoot55, kWriter3}, .reply = {0x00, 0x03, 0x01, 0x02, 0x03, 0xEE, 0xAA}},
        FaultCase{.name = "ready_delay", .chip = Chip::H8_3048F, .fault = "ready=delay:1600", .script = {kBoot00, kBoot55, kWriter3}, .reply = {0x00, 0x03, 0x01, 0x02, 0x03, 0xAA}, .hung = false, .min_delay_us = 1600000},
        FaultCase{.name = "ready_silence", .chip = Chip::H8_3048F, .fault = "ready=silence", .script = {kBoot00, kBoot55, kWriter3}, .reply = {0x00, 0x03, 0x01, 0x02, 0x03}},
        FaultCase{.name = "clock_wrong", .chip = Chip::H8_3048F, .fault = "clock=wrong", .script = {kBoot00, kBoot55, kWriter3, {'S'}}, .reply = {64 ^ 0x80}},
        FaultCase{.name = "writestart_garbage_after", .chip = Chip::H8_3048F, .fault = "writestart=garbage", .script = {kBoot00, kBoot55, kWriter3, {'S', 20}, {'W', 0x00}}, .reply = {0x06, 0xA5, 0x5A}},
        FaultCase{.name = "writestart_wrong_ending_15", .chip = Chip::H8_3048F, .fault = "writestart=wrong:010215", .script = {kBoot00, kBoot55, kWriter3, {'S', 20}, {'W', 0x00}}, .reply = {0x01, 0x02, 0x15}},
        FaultCase{.name = "blockreq_first_silence", .chip = Chip::H8_3048F, .fault = "blockreq=silence", .script = {kBoot00, kBoot55, kWriter3, {'S', 20, 'W', 0x00}, {0, 0, 0, 0, 0, 0, 0, 65}}, .reply = {}},
        FaultCase{.name = "blockreq_second_wrong", .chip = Chip::H8_3048F, .fault = "blockreq:1=wrong:12", .script = {kBoot00, kBoot55, kWriter3, {'S', 20, 'W', 0x00}, {0, 0, 0, 0, 0, 0, 0, 65}, [] { Bytes b{0x11}; b.insert(b.end(), 64, 0x00); return b; }()}, .reply = {0x12}},
        FaultCase{.name = "endreq_delay", .chip = Chip::H8_3048F, .fault = "endreq=delay:1600", .script = {kBoot00, kBoot55, kWriter3, {'S', 20, 'W', 0x00}, {0, 0, 0, 0, 0, 0, 0, 1}, {0x11, 0x42}}, .reply = {0x11}, .hung = false, .min_delay_us = 1600000},
        FaultCase{.name = "end_wrong", .chip = Chip::H8_3048F, .fault = "end=wrong:15", .script = {kBoot00, kBoot55, kWriter3, {'S', 20, 'W', 0x00}, {0, 0, 0, 0, 0, 0, 0, 1}, {0x11, 0x42}, {0x11, 0xBD}}, .reply = {0x15}},
        FaultCase{.name = "blockprompt_first_silence", .chip = Chip::H8_3052F, .fault = "blockprompt=silence", .script = {kBoot00, kBoot55, kWriter3, kTiming52, {'W'}}, .reply = {}},
        FaultCase{.name = "blockprompt_second_wrong", .chip = Chip::H8_3067F, .fault = "blockprompt:1=wrong", .script = {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y', 0, 1}, Bytes(32, 0x00), {'E'}}, .reply = {'?' ^ 0x80}},
        FaultCase{.name = "Y_wrong", .chip = Chip::H8_3052F, .fault = "Y=wrong:53", .script = {kBoot00, kBoot55, kWriter3, kTiming52, {'W'}, {'Y'}}, .reply = {'S'}},
        FaultCase{.name = "blocknum_52_pair", .chip = Chip::H8_3052F, .fault = "blocknum=wrong:0000", .script = {kBoot00, kBoot55, kWriter3, kTiming52, {'W', 'Y'}, {0x01, 0x2C}}, .reply = {0, 0}},
        FaultCase{.name = "blocknum_67_high", .chip = Chip::H8_3067F, .fault = "blocknum=silence", .script = {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y'}, {0x01, 0x2C}}, .reply = {0x2C}},
        FaultCase{.name = "blocknumlo_67", .chip = Chip::H8_3067F, .fault = "blocknumlo=wrong", .script = {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y'}, {0x01, 0x2C}}, .reply = {0x01, 0xAC}},
        FaultCase{.name = "data_counts_whole_transfer", .chip = Chip::H8_3067F, .fault = "data:33=wrong:77", .script = {kBoot00, kBoot55, kWriter3, kTiming67, {'W', 'Y', 0, 0}, Bytes(32, 0x01), {'E', 'Y', 0, 1}, {0x10, 0x11, 0x12}}, .reply = {0x10, 0x77, 0x12}},
        FaultCase{.name = "data_hangup", .chip = Chip::H8_3052F, .fault = "data:2=hangup", .script = {kBoot00, kBoot55, kWriter3, kTiming52, {'W', 'Y', 0, 0}, {1, 2, 3, 4}}, .reply = {1, 2}, .hung = true},
        FaultCase{.name = "inquiry_silence", .chip = Chip::H8_3069F, .fault = "inquiry=silence", .script = {kBoot00, kBoot55, {0x20}}, .reply = {}},
        FaultCase{.name = "device_wrong", .chip = Chip::H8_3069F, .fault = "device=wrong:15", .script = {kBoot00, kBoot55, kDevice}, .reply = {0x15}},
        FaultCase{.name = "clockmode_delay", .chip = Chip::H8_3069F, .fault = "clockmode=delay:1600", .script = {kBoot00, kBoot55, kDevice, kClockMode}, .reply = {0x06}, .hung = false, .min_delay_us = 1600000},
        FaultCase{.name = "bitrate_garbage", .chip = Chip::H8_3069F, .fault = "bitrate=garbage:FF", .script = {kBoot00, kBoot55, kDevice, kClockMode, kRate}, .reply = {0x06, 0xFF}},
        FaultCase{.name = "confirm_silence", .chip = Chip::H8_3069F, .fault = "confirm=silence", .script = {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}}, .reply = {}},
        FaultCase{.name = "progstate_delay_past_15s", .chip = Chip::H8_3069F, .fault = "progstate=delay:14000", .script = {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}, {0x40}}, .reply = {0x06}, .hung = false, .min_delay_us = 16000000},
        FaultCase{.name = "progsel_wrong", .chip = Chip::H8_3069F, .fault = "progsel=wrong", .script = {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}, {0x40}, {0x43}}, .reply = {0x86}},
        FaultCase{.name = "prog_second_wrong", .chip = Chip::H8_3069F, .fault = "prog:1=wrong:15", .script = {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}, {0x40}, {0x43}, Block0(), Block1()}, .reply = {0x15}},
        FaultCase{.name = "progend_hangup", .chip = Chip::H8_3069F, .fault = "progend=hangup", .script = {kBoot00, kBoot55, kDevice, kClockMode, kRate, {0x06}, {0x40}, {0x43}, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}}, .reply = {}, .hung = true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Faults, HangupStopsEverythingAfter) {
  Options o;
  Fault f;
  ASSERT_TRUE(ParseFault("55=hangup", &f, nullptr));
  o.faults = {f};
  ScriptHost h(o);
  h.Say({0x00});
  EXPECT_TRUE(h.Say({0x55}).empty());
  EXPECT_TRUE(h.target.Ended());
  // The start of a download, which would be echoed byte by byte if the line were still up.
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
  // The reset brings the match step round again, but this is its second reply since the start, so
  // a fault with K = 0 no longer applies and 0x00 is answered.
  EXPECT_EQ(h.Say({0x00}), Bytes{0x00});
}

}  // namespace
}  // namespace kakikomi::sim::testing
