// The numbers the dialogues compute and the texts they show, checked against
// hand-worked values.
#include <gtest/gtest.h>

#include <vector>

#include "flashwrite/flash_writer.h"

namespace kakikomi {
namespace {

// Only exact ties show the rule: 0.5 goes to 0 and 2.5 to 2, where rounding halves up would give 1
// and 3. Anything off a tie goes to the nearest integer, so 2.51 is 3.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double x;
    long long r;
  } cases[] = {{0.5, 0},     {1.5, 2},     {2.5, 2},      {3.5, 4},  {-0.5, 0}, {-1.5, -2},
               {19.968, 20}, {24.576, 25}, {14.6667, 15}, {0.49, 0}, {2.51, 3}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.r) << c.x;
}

// The values follow 32 * rate * (setting + 1) / 1,000,000, rounded to whole megahertz: 32 * 9600 *
// 65 is 19.968 MHz, hence 20. A setting of 0 at 4800 rounds down to a clock of 0.
TEST(ClockFromSetting, TheWorkedClocks) {
  EXPECT_EQ(ClockFromSetting(9600, 64), 20);   // 19.968
  EXPECT_EQ(ClockFromSetting(19200, 39), 25);  // 24.576
  EXPECT_EQ(ClockFromSetting(19200, 255), 157);
  EXPECT_EQ(ClockFromSetting(4800, 0), 0);  // 0.1536
}

// The first byte is the clock itself; the others are a multiple of it less 2, rounded. For the
// 3052 at 20, 20 * 5 / 6 - 2 = 14.67 gives 15 and 20 * 5 - 2 gives 98. Values too wide for a byte
// go out high byte first: 0x02, 0x99 is 665.
TEST(TimingBytes, WorkedValuesOfBothWriters) {
  struct Case {
    std::span<const TimingField> writer;
    int c;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {kTiming3052, 20, {20, 15, 98, 165, 0x02, 0x99}},
      {kTiming3052, 25, {25, 19, 123, 206, 0x03, 0x3F}},
      {kTiming3067, 20, {20, 31, 165, 0x01, 0xF2, 0x06, 0x81}},
      {kTiming3067, 25, {25, 40, 206, 0x02, 0x6F, 0x08, 0x21}},
      // c * 5 / 6 - 2 = 0.5 exactly for c = 3: the even neighbour is 0.
      {kTiming3052, 3, {3, 0, 13, 23, 0x00, 0x62}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(TimingBytes(c.writer, c.c, &bytes)) << c.c;
    EXPECT_EQ(bytes, c.bytes) << "c = " << c.c;
  }
}

// Both ends of the range come from one-byte fields. At 31 the field worth c * 25 / 3 - 2 is
// 256.33, one past a byte, while 30 gives 248. At 1 the 3052's c * 5 / 6 - 2 rounds to -1; at 2 it
// is -0.33, which rounds to 0 and fits.
TEST(TimingBytes, ClocksWhoseValuesDoNotFitTheirBytes) {
  struct Case {
    std::span<const TimingField> writer;
    int c;
    bool fits;
  } cases[] = {
      {kTiming3052, 1, false},  {kTiming3052, 2, true},    {kTiming3052, 30, true},
      {kTiming3052, 31, false}, {kTiming3052, 157, false}, {kTiming3067, 0, false},
      {kTiming3067, 1, true},   {kTiming3067, 30, true},   {kTiming3067, 31, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(TimingBytes(c.writer, c.c, &bytes), c.fits)
        << c.writer.size() << " fields, c=" << c.c;
  }
}

// The value is in hundredths of a megahertz; trailing zeros go, and the point with them when no
// fraction is left.
TEST(ClockText, ShortestDecimalOfTheMegahertz) {
  struct Case {
    int32_t v;
    const char* text;
  } cases[] = {{2500, "25"},  {2450, "24.5"}, {2048, "20.48"}, {1000, "10"},  {1599, "15.99"},
               {999, "9.99"}, {0, "0"},       {2505, "25.05"}, {-150, "-1.5"}};
  for (const Case& c : cases) EXPECT_EQ(ClockText(c.v), c.text) << c.v;
}

// Text after the number is ignored, no number gives 0, and a value too large stops at the int32_t
// maximum. Ties in the third decimal go to the even hundredth: 12.345 gives 1234 but 12.355 gives
// 1236.
TEST(ParseClockEntry, LeadingNumberTimesAHundred) {
  struct Case {
    const char* text;
    int32_t v;
  } cases[] = {
      {"12", 1200},     {"15.99", 1599},  {"16", 1600},     {"9.99", 999},
      {"25.01", 2501},  {"", 0},          {"abc", 0},       {"20MHz", 2000},
      {"  24.5", 2450}, {"12.345", 1234}, {"12.355", 1236}, {"12.3451", 1235},
      {".5", 50},       {"-3", -300},     {"25.", 2500},    {"99999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseClockEntry(c.text), c.v) << '"' << c.text << '"';
}

// The checksum brings the whole message to zero modulo 256: the first body sums to 0xD6, and 0xD6
// + 0x2A = 0x100.
TEST(MessageChecksum, TheBootProgramsMessages) {
  struct Case {
    std::vector<uint8_t> body;
    uint8_t sum;
  } cases[] = {
      {{0x10, 0x04, 0x30, 0x31, 0x30, 0x31}, 0x2A},
      {{0x11, 0x01, 0x00}, 0xEE},
      {{0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01}, 0x2A},
      {{0x3F, 0x07, 0x00, 0x60, 0x04, 0xB0, 0x01, 0x01, 0x01}, 0xA3},
      {{0x50, 0xFF, 0xFF, 0xFF, 0xFF}, 0xB4},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageChecksum(c.body), c.sum);
  std::vector<uint8_t> zeros{0x50, 0, 0, 0, 0};
  // A full block of zero data adds nothing, so the sum rests on 0x50 alone.
  zeros.resize(5 + 128, 0x00);
  EXPECT_EQ(MessageChecksum(zeros), 0xB0);
}

// Hex values carry no leading zero. In the character line a byte that cannot be shown becomes a
// dot, and 0xB1 becomes the UTF-8 of its half-width katakana.
TEST(InquiryText, HexLineThenCharacterLine) {
  const uint8_t h8[] = {0x48, 0x38};
  EXPECT_EQ(InquiryText(h8), "48 38 \r\nH 8 ");
  EXPECT_EQ(InquiryText({}), "\r\n");
  const uint8_t mixed[] = {0x06, 0x4A, 0xB1, 0x80};
  EXPECT_EQ(InquiryText(mixed), "6 4A B1 80 \r\n. J \xEF\xBD\xB1 . ");
}

TEST(OutcomeMessage, EveryCodeHasAMessageAndOnlyTheSuccessCodeSucceeds) {
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F, Chip::H8_3069F}) {
    const std::vector<uint8_t> codes = OutcomeCodes(chip);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 1);
    // The codes run from 1 without a gap, which is what makes 0 and the last code plus one the
    // nearest codes outside them.
    for (std::size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[i - 1] + 1);
    for (uint8_t code : codes) {
      EXPECT_FALSE(OutcomeMessage(chip, code).empty()) << int(code);
      EXPECT_EQ(OutcomeMessage(chip, code) == "書き込みが成功しました。", code == SuccessCode(chip))
          << int(code);
    }
    EXPECT_TRUE(OutcomeMessage(chip, 0).empty());
    EXPECT_TRUE(OutcomeMessage(chip, codes.back() + 1).empty());
  }
}

// N is clock / (32 * rate) - 1, rounded. For 20.00 MHz and 57600 that is 9.85, so 10; the unit
// then runs at 20,000,000 / (32 * 11) = 56818 bit/s, 1.36 % slow.
TEST(RateSettingFor, RegisterValueAndErrorOfTheSerialUnit) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  struct Case {
    int32_t clock;
    uint32_t rate;
    bool made;
    int n;
    double error_percent;
  } cases[] = {
      {2000, 57600, true, 10, -1.36}, {2500, 38400, true, 19, 1.73},
      {1843, 115200, true, 4, -0.01}, {2000, 115200, false, 0, 0},  // +8.5 %
      {2500, 57600, false, 0, 0},                                   // -3.1 %
      {2500, 300, false, 0, 0},                                     // N = 2603
      {1000, 9600, true, 32, -1.36},  {1000, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto s = RateSettingFor(chip, c.clock, c.rate);
    ASSERT_EQ(s.has_value(), c.made) << c.clock << " " << c.rate;
    if (!s) continue;
    EXPECT_EQ(s->n, c.n) << c.clock << " " << c.rate;
    // The error is a signed fraction of the wanted rate, negative when the unit runs slow.
    EXPECT_NEAR(100 * s->error, c.error_percent, 0.01) << c.clock << " " << c.rate;
  }
}

// The cap is inclusive: 153600 allows 153600, while 76799 rules out 76800 and the choice falls to
// the next rate the clock makes.
TEST(FastRateFor, HighestRateUpToTheCapThatTheClockMakes) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  struct Case {
    int32_t clock;
    uint32_t max_rate;
    uint32_t rate;  // 0: none
  } cases[] = {
      // 25 MHz makes 153600, 76800 and 38400 (each +1.7 %) but not 115200
      // (-3.1 %) or 57600 (-3.1 %).
      {2500, kDefaultMaxRate, 76800},
      {2500, 76799, 38400},
      {2500, 153600, 153600},
      {2500, 1000000, 153600},
      // 20 MHz: 153600 and 76800 (+1.7 %); 115200 is +8.5 %.
      {2000, kDefaultMaxRate, 76800},
      {2000, 76799, 57600},
      {2000, 230400, 153600},
      // 14.7456 MHz makes 230400 exactly; the cap keeps it at 115200.
      {1474, 230400, 230400},
      {1474, kDefaultMaxRate, 115200},
      // 12 MHz makes none: 115200 +8.5 %, 76800 -2.3 %, 57600 -7.0 %, 38400 -2.3 %.
      {1200, 1000000, 0},
      // A cap below every rate leaves none.
      {2500, 38399, 0},
  };
  for (const Case& c : cases) {
    const auto s = FastRateFor(chip, c.clock, c.max_rate);
    EXPECT_EQ(s ? s->rate : 0u, c.rate) << c.clock << " up to " << c.max_rate;
  }
  // The chips with a writer program have no fast rates.
  EXPECT_FALSE(FastRateFor(RowOf(Chip::H8_3052F), 2000, 1000000));
}

// Whether the message can carry the rate is judged before the clock: 9999 and 38450 are within 2 %
// of what 25 MHz makes, yet are NotCarried. 6553500 is 65535 hundreds, the most that can be
// carried, so there the register is at fault.
TEST(CheckNamedRate, SaysWhyTheMessageOrTheClockCannotTakeARate) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  struct Case {
    int32_t clock;
    uint32_t rate;
    RateFault fault;
  } cases[] = {
      {2500, 38400, RateFault::None},
      {2500, 153600, RateFault::None},
      {2500, 9999, RateFault::NotCarried},  // not hundreds: the board would get 9900
      {2500, 38450, RateFault::NotCarried},
      {2500, 6553600, RateFault::NotCarried},          // 65536 hundreds
      {2500, 57600, RateFault::MissedTooFar},          // -3.1 %
      {2500, 300, RateFault::RegisterOutOfRange},      // N = 2603
      {2500, 6553500, RateFault::RegisterOutOfRange},  // N = -1
      {2500, 0, RateFault::RegisterOutOfRange},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckNamedRate(chip, c.clock, c.rate).fault, c.fault) << c.clock << " " << c.rate;
  }
  // The miss is there to word even when it is the fault.
  EXPECT_NEAR(100 * CheckNamedRate(chip, 2500, 57600).setting.error, -3.11, 0.01);
  // A 20 MHz clock would make 38400 within 1.8 %, so the fault here comes from the chip and not
  // from the rate.
  EXPECT_EQ(CheckNamedRate(RowOf(Chip::H8_3052F), 2000, 38400).fault, RateFault::NoRateSelection);
}

}  // namespace
}  // namespace kakikomi
