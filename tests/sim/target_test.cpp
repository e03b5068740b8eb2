/*
 * Drives a simulated flash target through its serial dialogue and checks its replies, flash
 * contents, reply times and list of recorded deviations. Bytes pass through a script host into the
 * target, and the host hands back what the target answered; time is simulated and counted in
 * microseconds. Three of the chips go from rate matching and 0x55 to a downloaded writer, while
 * the 3069F goes on to a dialogue of checksummed messages. The steps of a dialogue build on one
 * another, so fixtures bring a fresh target to the stage a test needs. A wrong byte from the host
 * is noted as a deviation, not thrown as an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/sim/script_host.h"

namespace kakikomi::sim::testing {
namespace {

// Every other option keeps its default, so a test states just the settings it depends on.
Options For(Chip chip) {
  Options o;
  o.chip = chip;
  return o;
}

// Looks for a fragment in any recorded deviation, so tests pin the telling part of a message and
// not its full wording. The search is case-sensitive.
bool Mentions(const Target& t, const std::string& word) {
  for (const std::string& d : t.Deviations()) {
    if (d.find(word) != std::string::npos) return true;
  }
  return false;
}

// --- Boot mode ---

struct MatchCase {
  const char* name;
  Chip chip;
  uint32_t baud;
  // Codes as SetLine takes them: parity 0 is none and 2 even, stop_bits 0 is one stop bit and 2
  // two. 8, 0, 0 thus makes a frame of 10 bits with the start bit.
  int data_bits, parity, stop_bits;
  // An empty list leaves the rates the chip accepts by itself; a filled one narrows them, so
  // {9600} makes a 3048F ignore 19200, which it would otherwise answer.
  std::vector<uint32_t> rates;
  // Lets a frame other than 8 data bits, no parity, one stop bit count for the match, as the even
  // parity case shows.
  bool any_frame;
  bool answers;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure in place of the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class BootMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(BootMatch, AnswersZeroOnlyAtAcceptedRateAndFrame) {
  const MatchCase& c = GetParam();
  Options o = For(c.chip);
  o.rates = c.rates;
  o.any_frame = c.any_frame;
  Target t(o);
  t.SetLine(c.baud, c.data_bits, c.parity, c.stop_bits);
  // Five zeros arrive 1 ms apart, at 1000 to 5000 us. The target must settle on the first run of
  // them and not reply again for those left over.
  for (int i = 0; i < 5; ++i) t.Receive(0x00, 1000 * (i + 1));
  if (c.answers) {
    ASSERT_EQ(t.Output().size(), 1u);  // one 0x00 however many the host sent
    EXPECT_EQ(t.Output().front().byte, 0x00);
    EXPECT_EQ(t.MatchedRate(), c.baud);
  } else {
    // Without a match the target stays silent and reports a rate of 0, so 0 can't be mistaken for
    // a real rate.
    EXPECT_TRUE(t.Output().empty());
    EXPECT_EQ(t.MatchedRate(), 0u);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rates, BootMatch,
    ::testing::Values(
        MatchCase{.name = "h3048_19200", .chip = Chip::H8_3048F, .baud = 19200, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = true},
        MatchCase{.name = "h3052_4800", .chip = Chip::H8_3052F, .baud = 4800, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = true},
        MatchCase{.name = "h3067_9600", .chip = Chip::H8_3067F, .baud = 9600, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = true},
        MatchCase{.name = "h3048_38400", .chip = Chip::H8_3048F, .baud = 38400, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = false},
        MatchCase{.name = "h3069_4800", .chip = Chip::H8_3069F, .baud = 4800, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = false},
        MatchCase{.name = "h3069_19200", .chip = Chip::H8_3069F, .baud = 19200, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = true},
        MatchCase{.name = "only9600_at19200", .chip = Chip::H8_3048F, .baud = 19200, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {9600}, .any_frame = false, .answers = false},
        MatchCase{.name = "only9600_at9600", .chip = Chip::H8_3048F, .baud = 9600, .data_bits = 8, .parity = 0, .stop_bits = 0, .rates = {9600}, .any_frame = false, .answers = true},
        MatchCase{.name = "even_parity", .chip = Chip::H8_3048F, .baud = 9600, .data_bits = 8, .parity = 2, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = false},
        MatchCase{.name = "seven_bits", .chip = Chip::H8_3052F, .baud = 9600, .data_bits = 7, .parity = 0, .stop_bits = 0, .rates = {}, .any_frame = false, .answers = false},
        MatchCase{.name = "two_stop", .chip = Chip::H8_3069F, .baud = 9600, .data_bits = 8, .parity = 0, .stop_bits = 2, .rates = {}, .any_frame = false, .answers = false},
        MatchCase{.name = "even_parity_any_frame", .chip = Chip::H8_3048F, .baud = 9600, .data_bits = 8, .parity = 2, .stop_bits = 0, .rates = {}, .any_frame = true, .answers = true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(BootMode, AnswersFiftyFiveByChip) {
  // The reply to 0x55 tells the host which kind of chip it has: 0xE6 comes from the 3069F and 0xAA
  // from the other three.
  struct Case {
    Chip chip;
    uint8_t want;
  };
  const Case cases[] = {
      // clang-format off
      {.chip = Chip::H8_3048F, .want = 0xAA},
      {.chip = Chip::H8_3052F, .want = 0xAA},
      {.chip = Chip::H8_3067F, .want = 0xAA},
      {.chip = Chip::H8_3069F, .want = 0xE6},
      // clang-format on
  };
  for (auto [chip, want] : cases) {
    ScriptHost h(For(chip));
    // Two zeros go out and a single one comes back, since the second arrives after the match and
    // is skipped.
    EXPECT_EQ(h.Say({0x00, 0x00}), Bytes{0x00});
    // Trailing matching bytes are still on the line when the 0x00 comes back.
    EXPECT_EQ(h.Say({0x00, 0x55}), Bytes{want}) << RowOf(chip).name;
    EXPECT_TRUE(h.target.Deviations().empty());
  }
}

TEST(BootMode, WrongByteInsteadOfFiftyFiveIsNotAnswered) {
  ScriptHost h(For(Chip::H8_3048F));
  h.Say({0x00});
  // A wrong byte is noted but leaves the state alone, so the correct 0x55 sent later is still
  // answered.
  EXPECT_TRUE(h.Say({0x56}).empty());
  EXPECT_TRUE(Mentions(h.target, "expected 0x55"));
  EXPECT_EQ(h.Say({0x55}), Bytes{0xAA});
}

// Once matched, the target listens at that rate only. The 0x55 sent at 9600 leaves a note and no
// state change, which is why the same byte succeeds when the line returns to 19200.
TEST(BootMode, ByteAtAnotherRateAfterTheMatchIsLost) {
  ScriptHost h(For(Chip::H8_3048F), 19200);
  h.Say({0x00});
  h.target.SetLine(9600, 8, 0, 0);
  EXPECT_TRUE(h.Say({0x55}).empty());
  EXPECT_TRUE(Mentions(h.target, "lost"));
  h.target.SetLine(19200, 8, 0, 0);
  EXPECT_EQ(h.Say({0x55}), Bytes{0xAA});
}

TEST(BootMode, ReplyTakesItsLineTimeAfterTheHostByte) {
  ScriptHost h(For(Chip::H8_3048F), 9600);
  // The second argument is the time the host's byte has fully arrived. The reply then needs a byte
  // time of its own, so it is complete at 5000 + 1042 = 6042 us.
  h.target.Receive(0x00, 5000);
  ASSERT_EQ(h.target.Output().size(), 1u);
  EXPECT_EQ(h.target.Output().front().at_us, 5000 + ByteMicros(9600, 8, 0, 0));
  EXPECT_EQ(ByteMicros(9600, 8, 0, 0), 1042);  // 10 bits at 9600 bit/s, rounded up
}

// --- Writer download ---

TEST(Download, EchoesLengthAndImageThenReady) {
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F}) {
    ScriptHost h(For(chip));
    h.Say({0x00});
    h.Say({0x55});
    Bytes image(300);
    // The product wraps at 256, so the image holds varied bytes and an echo that is shifted or
    // repeated would show up.
    for (int i = 0; i < 300; ++i) image[i] = static_cast<uint8_t>(i * 7);
    // The length goes first, high byte before low: 0x012C is 300. It has to agree with the image
    // size, because the target counts bytes to know when the download is over.
    Bytes sent{0x01, 0x2C};
    sent.insert(sent.end(), image.begin(), image.end());
    // Length and image bytes are echoed one for one, and the 0xAA that says the writer is ready
    // follows the last echo.
    Bytes want = sent;
    want.push_back(0xAA);
    EXPECT_EQ(h.Say(sent), want);
    EXPECT_EQ(h.target.WriterImage(), image);
  }
}

TEST(Download, ReadyComesOnlyAfterTheLastByte) {
  ScriptHost h(For(Chip::H8_3067F));
  h.Say({0x00});
  h.Say({0x55});
  // Two bytes are announced and one is sent, so only echoes come back. The fourth byte completes
  // the image and brings 0xAA behind its echo.
  EXPECT_EQ(h.Say({0x00, 0x02, 0x10}), (Bytes{0x00, 0x02, 0x10}));
  EXPECT_EQ(h.Say({0x20}), (Bytes{0x20, 0xAA}));
}

// --- Writers: clock and timing bytes ---

struct ClockCase {
  double mhz;
  uint32_t baud;
  // The value is clock / (32 * baud) - 1, rounded to the nearest whole number. 20 MHz at 19200
  // gives 32.55 - 1 = 31.55, hence 32; 24.576 MHz at 19200 gives exactly 39.
  uint8_t n;
};

TEST(WriterClock, AnswersBitRateSetting) {
  const ClockCase cases[] = {
      // clang-format off
      {.mhz = 20.0, .baud = 9600, .n = 64},
      {.mhz = 20.0, .baud = 19200, .n = 32},
      {.mhz = 24.576, .baud = 19200, .n = 39},
      {.mhz = 25.0, .baud = 4800, .n = 162},
      {.mhz = 16.0, .baud = 9600, .n = 51},
      // clang-format on
  };
  for (const ClockCase& c : cases) {
    Options o = For(Chip::H8_3048F);
    o.clock_mhz = c.mhz;
    ScriptHost h(o, c.baud);
    h.Boot();
    EXPECT_EQ(h.Say({'S'}), Bytes{c.n}) << c.mhz << " MHz at " << c.baud;
  }
}

// The timing bytes follow the clock, so the table holds for the default clock, the one that makes
// the writer answer 64 to 'S' at 9600 bit/s.
struct TimingCase {
  const char* name;
  Chip chip;
  Bytes timing;  // what the host must send after N = 64 at 9600 bit/s
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class WriterTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WriterTiming, RightBytesPassAndEachWrongOneIsRecorded) {
  const TimingCase& c = GetParam();
  {
    ScriptHost h(For(c.chip));
    h.Boot();
    ASSERT_EQ(h.Say({'S'}), Bytes{64});
    h.Say(c.timing);
    // The streamed front() is evaluated only if the check fails, and then the list has an entry,
    // so it isn't called on an empty vector.
    EXPECT_TRUE(h.target.Deviations().empty()) << h.target.Deviations().front();
  }
  // One byte is spoilt per round on a fresh host. Exactly one deviation shows that the bytes after
  // the bad one are still compared at their own places.
  for (std::size_t i = 0; i < c.timing.size(); ++i) {
    ScriptHost h(For(c.chip));
    h.Boot();
    h.Say({'S'});
    Bytes bad = c.timing;
    // Adding 1 always changes the byte, since even 0xFF would wrap to 0x00.
    bad[i] = static_cast<uint8_t>(bad[i] + 1);
    h.Say(bad);
    ASSERT_EQ(h.target.Deviations().size(), 1u) << "byte " << i;
    EXPECT_NE(h.target.Deviations()[0].find("timing byte " + std::to_string(i)), std::string::npos);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Chips, WriterTiming,
    ::testing::Values(
        TimingCase{.name = "h3048", .chip = Chip::H8_3048F, .timing = {20}},
        TimingCase{.name = "h3052", .chip = Chip::H8_3052F, .timing = {20, 15, 98, 165, 0x02, 0x99}},
        TimingCase{.name = "h3067", .chip = Chip::H8_3067F, .timing = {20, 31, 165, 0x01, 0xF2, 0x06, 0x81}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(WriterTiming, At19200WithA24MHzClock) {
  Options o = For(Chip::H8_3067F);
  o.clock_mhz = 24.576;
  ScriptHost h(o, 19200);
  h.Boot();
  ASSERT_EQ(h.Say({'S'}), Bytes{39});
  h.Say({25, 40, 206, 0x02, 0x6F, 0x08, 0x21});
  EXPECT_TRUE(h.target.Deviations().empty());
}

// --- 3048F writer ---

struct H3048 : ::testing::Test {
  H3048() : h(For(Chip::H8_3048F)) {
    h.Boot();
    h.Say({'S'});
    h.Say({20});
  }
  ScriptHost h;
};

// A length of 65 splits into one full block of 64 and a block of 1. The short block is programmed
// without padding, as the untouched 0xFF behind it shows.
TEST_F(H3048, TwoBlocksOfWhichTheLastIsOneByte) {
  EXPECT_EQ(h.Say({'W', 0x00}), Bytes{0x06});
  // Header: address 0, length 65.
  EXPECT_EQ(h.Say({0, 0, 0, 0, 0, 0, 0, 65}), Bytes{0x11});
  Bytes block(64);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i);
  // Before a block, the host answers the request 0x11 with a 0x11 of its own, and the writer stays
  // quiet until the data is complete.
  EXPECT_TRUE(h.Say({0x11}).empty());
  // The moment the 64th data byte has arrived, 64 * 1042 = 66688 us after the host starts sending.
  // It is taken before Say because it counts from that start.
  const int64_t last_data = h.now + 64 * ByteMicros(9600, 8, 0, 0);
  EXPECT_EQ(h.Say(block), Bytes{0x11});
  // The next request comes once the block is programmed.
  EXPECT_GE(h.last_at, last_data + 5000);
  EXPECT_TRUE(h.Say({0x11}).empty());
  EXPECT_EQ(h.Say({0x5A}), Bytes{0x11});  // the end request
  // The checksum is 0xFFFF minus the sum of the last block, cut to its low byte: 0xFFFF - 0x5A =
  // 0xFFA5, so 0xA5 is sent.
  const uint8_t sum = static_cast<uint8_t>(0xFFFF - 0x5A);
  EXPECT_EQ(h.Say({0x11, sum}), Bytes{0x06});
  EXPECT_TRUE(h.target.Ended());
  EXPECT_TRUE(h.target.Deviations().empty());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), h.target.Flash().begin()));
  EXPECT_EQ(h.target.Flash()[64], 0x5A);
  EXPECT_EQ(h.target.Flash()[65], 0xFF);
  EXPECT_EQ(h.target.Flash().size(), 128u * 1024);
}

// The blocks are already programmed when the checksum arrives, so a wrong one changes only the
// final reply, 0x15 for 0x06, and the session ends either way.
TEST_F(H3048, WrongChecksumIsRefused) {
  h.Say({'W', 0x00});
  h.Say({0, 0, 0, 0, 0, 0, 0, 2});
  h.Say({0x11});
  EXPECT_EQ(h.Say({0x01, 0x02}), Bytes{0x11});
  // The sum covers the last block only: 0xFFFF - 3 = ...FC.
  EXPECT_EQ(h.Say({0x11, 0xFD}), Bytes{0x15});
  EXPECT_TRUE(Mentions(h.target, "checksum 0xFD (expected 0xFC"));
  EXPECT_TRUE(h.target.Ended());
}

TEST_F(H3048, LengthIsCappedAtTheFlashSize) {
  h.Say({'W', 0x00});
  // 0x030000 bytes announced; the writer takes 128 KB.
  h.Say({0, 0, 0, 0, 0, 0x03, 0x00, 0x00});
  Bytes block(64, 0x00);
  int requests = 0;
  // 128 KB in blocks of 64 bytes makes 2048 blocks. The 0x11 after the last of them is the end
  // request, even though the announced 0x030000 bytes would need 3072 blocks.
  for (int j = 0; j < 2048; ++j) {
    h.Say({0x11});
    Bytes r = h.Say(block);
    ASSERT_EQ(r, Bytes{0x11}) << "block " << j;
    ++requests;
  }
  EXPECT_EQ(h.Say({0x11, 0xFF}), Bytes{0x06});  // sum of zeros: 0xFF
  EXPECT_EQ(requests, 2048);
  EXPECT_EQ(h.target.ProgrammedBytes(), 128 * 1024);
}

// The reply is an option of the target and must be set before the target is built, so the test
// makes its own host and leaves the fixture's alone.
TEST_F(H3048, FinalReplyIsConfigurable) {
  Options o = For(Chip::H8_3048F);
  o.final_reply = 0x30;
  ScriptHost g(o);
  g.Boot();
  g.Say({'S', 20, 'W', 0x00});
  g.Say({0, 0, 0, 0, 0, 0, 0, 1});
  // One data byte, 0xFE, makes the checksum 0xFFFF - 0xFE = 0xFF01, so 0x01 is the right byte and
  // the reply tells of success, not of an error.
  g.Say({0x11, 0xFE});
  EXPECT_EQ(g.Say({0x11, 0x01}), Bytes{0x30});
}

TEST_F(H3048, WriteStartErasesFlash) {
  h.Say({'W', 0x00});
  h.Say({0, 0, 0, 0, 0, 0, 0, 1});
  // 0x11 starts the block and 0x00 is its only byte. The matching checksum is 0xFFFF - 0, whose
  // low byte is 0xFF.
  h.Say({0x11, 0x00});
  h.Say({0x11, 0xFF});
  ASSERT_EQ(h.target.Flash()[0], 0x00);
  h.target.Reset();
  EXPECT_EQ(h.target.Flash()[0], 0x00);  // flash keeps its contents over a reset
  h.Boot();
  // Erasing hangs on 'W' and its 0x00 alone: the flash reads 0xFF before a header or any data has
  // been sent.
  h.Say({'S', 20, 'W', 0x00});
  EXPECT_EQ(h.target.Flash()[0], 0xFF);
}

// --- 3052F and 3067F writers ---

struct BlockChip {
  Chip chip;
  // Bytes per block. Both chips come to 4096 blocks, as 512 KB / 128 and 128 KB / 32 are equal, so
  // the tests can use the same block numbers for either.
  int block;
  Bytes timing;
};

void PrintTo(const BlockChip& c, std::ostream* os) {
  *os << RowOf(c.chip).menu_caption << ", " << c.block << "-byte blocks";
}

class BlockWriter : public ::testing::TestWithParam<BlockChip> {
 protected:
  void SetUp() override {
    h = std::make_unique<ScriptHost>(For(GetParam().chip));
    h->Boot();
    h->Say({'S'});
    h->Say(GetParam().timing);
  }
  // 'Y', the block number and the data of block `num`, checked echo by echo.
  void SendBlock(int num, const Bytes& data) {
    // A failed ASSERT leaves this helper only, and the calling test carries on with the failure
    // recorded. The first mismatch is therefore the one to read.
    ASSERT_EQ(h->Say({'Y'}), Bytes{'R'});
    // The block number goes high byte first: 300 is 0x012C, sent as 0x01 and 0x2C.
    const uint8_t hi = static_cast<uint8_t>(num >> 8), lo = static_cast<uint8_t>(num);
    // The 3052F gets both number bytes at once, while the 3067F gets the second only after the
    // first has been echoed.
    if (GetParam().chip == Chip::H8_3052F) {
      ASSERT_EQ(h->Say({hi, lo}), (Bytes{hi, lo}));
    } else {
      ASSERT_EQ(h->Say({hi}), Bytes{hi});
      ASSERT_EQ(h->Say({lo}), Bytes{lo});
    }
    for (uint8_t b : data) ASSERT_EQ(h->Say({b}), Bytes{b});
  }
  // Made in SetUp, where the chip comes from the test's parameter.
  std::unique_ptr<ScriptHost> h;
};

TEST_P(BlockWriter, BlocksAreEchoedAndProgrammed) {
  const int size = GetParam().block;
  EXPECT_EQ(h->Say({'W'}), Bytes{'?'});
  Bytes data(size);
  // Values climb from 0x80, up to 0xFF in a block of 128 and 0x9F in one of 32, so a misplaced
  // byte would be seen.
  for (int i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0x80 + i);
  SendBlock(300, data);
  EXPECT_EQ(h->Say({'E'}), Bytes{'?'});
  Bytes last(size, 0xFF);
  last.back() = 0x00;  // only the last byte differs: still a block to send
  // 4095 is the last valid number. The jump from 300 is allowed: numbers must rise but may leave
  // gaps, and what is left out stays erased.
  SendBlock(4095, last);
  EXPECT_EQ(h->Say({'E'}), Bytes{'?'});
  // 'N' at the prompt ends the session without a reply, so the host can tell the end only from its
  // own side.
  EXPECT_TRUE(h->Say({'N'}).empty());
  EXPECT_TRUE(h->target.Ended());
  EXPECT_TRUE(h->target.Deviations().empty()) << h->target.Deviations().front();
  const auto& flash = h->target.Flash();
  // Block 300 starts at 300 * size, which is 38400 for blocks of 128 and 9600 for blocks of 32.
  // The byte just before it must still be 0xFF.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 300 * size));
  EXPECT_EQ(flash[4096 * size - 1], 0x00);
  EXPECT_EQ(flash[300 * size - 1], 0xFF);
  EXPECT_EQ(flash.size(), GetParam().chip == Chip::H8_3052F ? 512u * 1024 : 128u * 1024);
}

TEST_P(BlockWriter, ErasedBlockAndOrderAreRecorded) {
  const int size = GetParam().block;
  h->Say({'W'});
  SendBlock(5, Bytes(size, 0x11));
  h->Say({'E'});
  // This block causes two of the four notes: it is all 0xFF, and its number doesn't rise above the
  // previous one. Block 2 adds the third, and 4096, one past the last block, the fourth.
  SendBlock(5, Bytes(size, 0xFF));
  h->Say({'E'});
  SendBlock(2, Bytes(size, 0x22));
  h->Say({'E'});
  SendBlock(4096, Bytes(size, 0x33));
  h->Say({'E'});
  EXPECT_TRUE(Mentions(h->target, "block 5 is all 0xFF"));
  EXPECT_TRUE(Mentions(h->target, "block 5 sent after block 5"));
  EXPECT_TRUE(Mentions(h->target, "block 2 sent after block 5"));
  EXPECT_TRUE(Mentions(h->target, "block number 4096"));
  EXPECT_EQ(h->target.Deviations().size(), 4u);
}

TEST_P(BlockWriter, NextPromptWaitsForProgramming) {
  const int size = GetParam().block;
  h->Say({'W'});
  SendBlock(0, Bytes(size, 0x00));
  // When 'E' has arrived. Programming of 5000 us starts there, and the next '?' needs one more
  // byte time, which gives the exact sum checked below.
  const int64_t e_done = h->now + ByteMicros(9600, 8, 0, 0);
  h->Say({'E'});
  EXPECT_EQ(h->last_at, e_done + 5000 + ByteMicros(9600, 8, 0, 0));
}

TEST_P(BlockWriter, UnexpectedAnswerToPromptGetsNoReply) {
  h->Say({'W'});
  // The target notes the byte and stays at the prompt without a new '?', so a host that waits for
  // one would get nothing.
  EXPECT_TRUE(h->Say({'X'}).empty());
  EXPECT_TRUE(Mentions(h->target, "expected 'Y' or 'N'"));
  EXPECT_FALSE(h->target.Ended());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Chips, BlockWriter,
    ::testing::Values(
        BlockChip{.chip = Chip::H8_3052F, .block = 128, .timing = {20, 15, 98, 165, 0x02, 0x99}},
        BlockChip{.chip = Chip::H8_3067F, .block = 32, .timing = {20, 31, 165, 0x01, 0xF2, 0x06, 0x81}}),
    [](const auto& info) { return std::string(RowOf(info.param.chip).menu_caption); });
// clang-format on

// --- 3069F boot program ---

const Bytes kDevice{0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A};
// The last byte makes the message sum to 0 modulo 256: 0x11 + 0x01 + 0x00 + 0xEE = 0x100. The same
// rule holds for the other checksummed messages.
const Bytes kClockMode{0x11, 0x01, 0x00, 0xEE};
// 0x00C0 is 192, the rate in hundreds of bit/s, so 19200. 0x09C4 is 2500, the clock in hundredths
// of a MHz, so 25 MHz.
const Bytes kRate19200{0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2A};

struct H3069 : ::testing::Test {
  explicit H3069(uint32_t baud = 19200) : h(Opts(), baud) { h.Boot(); }
  static Options Opts() {
    Options o = For(Chip::H8_3069F);
    // 14 s of simulated time, long enough to stand out in the erase test while costing no real
    // waiting.
    o.erase_ms = 14000;
    return o;
  }
  // The order is fixed, since the boot program refuses a command that comes too early. 0x40 erases
  // the flash, and 0x43 has to follow before blocks are taken.
  void UpToProgramming() {
    ASSERT_EQ(h.Say(kDevice), Bytes{0x06});
    ASSERT_EQ(h.Say(kClockMode), Bytes{0x06});
    ASSERT_EQ(h.Say(kRate19200), Bytes{0x06});
    ASSERT_EQ(h.Say({0x06}), Bytes{0x06});
    ASSERT_EQ(h.Say({0x40}), Bytes{0x06});
    ASSERT_EQ(h.Say({0x43}), Bytes{0x06});
  }
  // The address goes high byte first, then 128 equal data bytes and the checksum. It is static so
  // that the parameter tables can build messages without a fixture.
  static Bytes Block(uint32_t address, uint8_t fill) {
    Bytes m{0x50, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    m.insert(m.end(), 128, fill);
    return Checksummed(m);
  }
  ScriptHost h;
};

TEST_F(H3069, InquiryReplyIsAChecksummedDeviceList) {
  Bytes r = h.Say({0x20});
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0], 0x30);
  // The second byte counts what follows it without the checksum, so command, count and checksum
  // make up the 3.
  EXPECT_EQ(r[1], r.size() - 3);
  uint8_t s = 0;
  for (uint8_t b : r) s = static_cast<uint8_t>(s + b);
  EXPECT_EQ(s, 0);
  // "0101" is the device code that kDevice selects, so the host can find its choice in this list.
  EXPECT_NE(std::string(r.begin(), r.end()).find("0101"), std::string::npos);
}

TEST_F(H3069, WholeDialogue) {
  h.Say({0x20});
  UpToProgramming();
  // The address and data are zeros, so the checksum balances 0x50 alone: 0x100 - 0x50 = 0xB0.
  EXPECT_EQ(Block(0, 0x00).back(), 0xB0);
  EXPECT_EQ(h.Say(Block(0, 0x00)), Bytes{0x06});
  // 0x7FF80 is 0x80000 - 128, the last block of the 512 KB, and it fills the flash up to 0x7FFFF.
  EXPECT_EQ(h.Say(Block(0x7FF80, 0x12)), Bytes{0x06});
  // Address 0xFFFFFFFF without data ends programming. The sum 0x50 + 4 * 0xFF is 0x44C, and 0xB4
  // brings its low byte to zero.
  EXPECT_EQ(h.Say({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}), Bytes{0x06});
  EXPECT_TRUE(h.target.Ended());
  EXPECT_TRUE(h.target.Deviations().empty()) << h.target.Deviations().front();
  EXPECT_EQ(h.target.Flash()[0], 0x00);
  EXPECT_EQ(h.target.Flash()[127], 0x00);
  EXPECT_EQ(h.target.Flash()[128], 0xFF);
  EXPECT_EQ(h.target.Flash()[0x7FFFF], 0x12);
}

TEST_F(H3069, EraseTimeDelaysTheAcknowledgement) {
  h.Say(kDevice);
  h.Say(kClockMode);
  h.Say(kRate19200);
  h.Say({0x06});
  // Erasing begins once 0x40 has arrived, and the acknowledgement takes one more byte time of 521
  // us, so it is complete 14000521 us after this moment.
  const int64_t sent = h.now + ByteMicros(19200, 8, 0, 0);
  EXPECT_EQ(h.Say({0x40}), Bytes{0x06});
  EXPECT_EQ(h.last_at, sent + 14000 * 1000 + ByteMicros(19200, 8, 0, 0));
}

struct BadMessage {
  const char* name;
  int steps_before;  // how many of device, clock mode, bit rate, confirm, 0x40, 0x43 went first
  // Clock fields count hundredths of a MHz: 0x03E7 is 999, or 9.99 MHz, and 0x09C5 is 2501, or
  // 25.01 MHz, each one step outside the accepted range.
  Bytes message;
  // The first byte is the command with its top bit set, as 0x10 gives 0x90 and 0x3F gives 0xBF;
  // the second is the reason. An unknown command gets 0x80 instead.
  Bytes reply;
};

void PrintTo(const BadMessage& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class H3069Errors : public H3069, public ::testing::WithParamInterface<BadMessage> {};

TEST_P(H3069Errors, AnswersErrorByteAndCode) {
  const BadMessage& c = GetParam();
  // Lists the valid messages in dialogue order. The first steps_before of them must be
  // acknowledged, so the error can come from the message under test only.
  const Bytes before[] = {kDevice, kClockMode, kRate19200, {0x06}, {0x40}, {0x43}};
  for (int i = 0; i < c.steps_before; ++i) ASSERT_EQ(h.Say(before[i]), Bytes{0x06});
  EXPECT_EQ(h.Say(c.message), c.reply);
  EXPECT_FALSE(h.target.Deviations().empty());
  EXPECT_FALSE(h.target.Ended());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, H3069Errors,
    ::testing::Values(
        BadMessage{.name = "device_checksum", .steps_before = 0, .message = {0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2B}, .reply = {0x90, 0x11}},
        BadMessage{.name = "device_code", .steps_before = 0, .message = Checksummed({0x10, 0x04, 0x30, 0x31, 0x30, 0x32}), .reply = {0x90, 0x21}},
        BadMessage{.name = "clock_mode_first", .steps_before = 0, .message = kClockMode, .reply = {0x91, 0x51}},
        BadMessage{.name = "clock_mode_1", .steps_before = 1, .message = Checksummed({0x11, 0x01, 0x01}), .reply = {0x91, 0x22}},
        BadMessage{.name = "clock_mode_checksum", .steps_before = 1, .message = {0x11, 0x01, 0x00, 0xEF}, .reply = {0x91, 0x11}},
        BadMessage{.name = "rate_checksum", .steps_before = 2, .message = {0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2B}, .reply = {0xBF, 0x11}},
        // 115200 at 25 MHz: the nearest register value makes 111607 bit/s.
        BadMessage{.name = "rate_beyond_tolerance", .steps_before = 2, .message = Checksummed({0x3F, 0x07, 0x04, 0x80, 0x09, 0xC4, 0x01, 0x01, 0x01}), .reply = {0xBF, 0x24}},
        BadMessage{.name = "clock_below_10MHz", .steps_before = 2, .message = Checksummed({0x3F, 0x07, 0x00, 0xC0, 0x03, 0xE7, 0x01, 0x01, 0x01}), .reply = {0xBF, 0x26}},
        BadMessage{.name = "clock_above_25MHz", .steps_before = 2, .message = Checksummed({0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC5, 0x01, 0x01, 0x01}), .reply = {0xBF, 0x26}},
        BadMessage{.name = "program_before_selection", .steps_before = 4, .message = H3069::Block(0, 0), .reply = {0xD0, 0x51}},
        BadMessage{.name = "progstate_before_rate", .steps_before = 2, .message = {0x40}, .reply = {0xC0, 0x51}},
        BadMessage{.name = "block_checksum", .steps_before = 6, .message = [] { Bytes m = H3069::Block(0, 0); m.back() ^= 1; return m; }(), .reply = {0xD0, 0x11}},
        BadMessage{.name = "block_address_not_128", .steps_before = 6, .message = H3069::Block(0x40, 0), .reply = {0xD0, 0x2A}},
        BadMessage{.name = "block_address_beyond_512K", .steps_before = 6, .message = H3069::Block(0x80000, 0), .reply = {0xD0, 0x2A}},
        BadMessage{.name = "end_checksum", .steps_before = 6, .message = {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB5}, .reply = {0xD0, 0x11}},
        BadMessage{.name = "unknown_command", .steps_before = 0, .message = {0x77}, .reply = {0x80, 0x7F}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The checks of a write: refused as unknown commands before the end of
// programming, answered from the flash array after it.
struct CheckCase {
  const char* name;
  Bytes message;
  Bytes before_end;  // the answer while programming
  Bytes after_end;   // the answer in the selection wait
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class H3069Checks : public H3069, public ::testing::WithParamInterface<CheckCase> {};

// The flash after UpToEnd: block 0 holds 0x00..0x7F, the last byte 0x12.
uint32_t kFlashSum = 512u * 1024 * 0xFF - 128 * 0xFF + 127 * 128 / 2 - 0xFF + 0x12;

// The 0x09 counts the bytes up to the checksum: one, then four of address and four of size. The
// message is 12 bytes long with the checksum.
Bytes ReadOf(uint32_t address, uint32_t size) {
  return Checksummed({0x52, 0x09, 0x01, static_cast<uint8_t>(address >> 24),
                      static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(address), static_cast<uint8_t>(size >> 24),
                      static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                      static_cast<uint8_t>(size)});
}

TEST_P(H3069Checks, AnsweredOnlyOnceProgrammingHasEnded) {
  const CheckCase& c = GetParam();
  UpToProgramming();
  Bytes block{0x50, 0, 0, 0, 0};
  for (int i = 0; i < 128; ++i) block.push_back(static_cast<uint8_t>(i));
  ASSERT_EQ(h.Say(Checksummed(block)), Bytes{0x06});
  Bytes last{0x50, 0x00, 0x07, 0xFF, 0x80};
  last.insert(last.end(), 127, 0xFF);
  last.push_back(0x12);
  ASSERT_EQ(h.Say(Checksummed(last)), Bytes{0x06});
  // Even the 12-byte read request gets a single two-byte answer and a single note, so its
  // remaining bytes aren't taken as commands of their own.
  EXPECT_EQ(h.Say(c.message), c.before_end);
  ASSERT_EQ(h.Say({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}), Bytes{0x06});
  const std::size_t deviations = h.target.Deviations().size();
  EXPECT_EQ(deviations, 1u);  // the check before the end
  EXPECT_EQ(h.Say(c.message), c.after_end);
  // A second time gives the same: the checks change nothing.
  EXPECT_EQ(h.Say(c.message), c.after_end);
}

// kFlashSum starts with every byte at 0xFF, then swaps block 0 for 0 + 1 + ... + 127 = 8128 and
// the last byte for 0x12. That gives 133668691, or 0x07F79F53, sent high byte first.
Bytes SumReply() {
  return Checksummed({0x5B, 0x04, static_cast<uint8_t>(kFlashSum >> 24),
                      static_cast<uint8_t>(kFlashSum >> 16), static_cast<uint8_t>(kFlashSum >> 8),
                      static_cast<uint8_t>(kFlashSum)});
}

// The size field has four bytes, but only the lowest is filled, so this helper serves replies of
// fewer than 256 data bytes.
Bytes ReadReply(Bytes data) {
  Bytes r{0x52, 0, 0, 0, static_cast<uint8_t>(data.size())};
  r.insert(r.end(), data.begin(), data.end());
  return Checksummed(r);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, H3069Checks,
    ::testing::Values(
        CheckCase{.name = "sum", .message = {0x4B}, .before_end = {0x80, 0x7F}, .after_end = SumReply()},
        CheckCase{.name = "read_first_bytes", .message = ReadOf(0, 4), .before_end = {0x80, 0x7F}, .after_end = ReadReply({0, 1, 2, 3})},
        CheckCase{.name = "read_last_bytes", .message = ReadOf(0x7FFFE, 2), .before_end = {0x80, 0x7F}, .after_end = ReadReply({0xFF, 0x12})},
        CheckCase{.name = "read_checksum", .message = [] { Bytes m = ReadOf(0, 4); m.back() ^= 1; return m; }(), .before_end = {0x80, 0x7F}, .after_end = {0xD2, 0x11}},
        CheckCase{.name = "read_past_the_mat", .message = ReadOf(0x80000, 1), .before_end = {0x80, 0x7F}, .after_end = {0xD2, 0x2A}},
        CheckCase{.name = "read_over_the_end", .message = ReadOf(0x7FFFF, 2), .before_end = {0x80, 0x7F}, .after_end = {0xD2, 0x2B}},
        CheckCase{.name = "read_nothing", .message = ReadOf(0, 0), .before_end = {0x80, 0x7F}, .after_end = {0xD2, 0x2B}},
        CheckCase{.name = "blank", .message = {0x4D}, .before_end = {0x80, 0x7F}, .after_end = {0xCD, 0x52}},
        CheckCase{.name = "state", .message = {0x4F}, .before_end = {0x80, 0x7F}, .after_end = Checksummed({0x5F, 0x02, 0x00, 0x00})}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(H3069, BlankCheckOfAnErasedMat) {
  // Programming is ended without a single block, so the flash is as the erase left it and the
  // blank check answers 0x06. The table above expects 0xCD 0x52 once data is there.
  UpToProgramming();
  ASSERT_EQ(h.Say({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}), Bytes{0x06});
  EXPECT_EQ(h.Say({0x4D}), Bytes{0x06});
}

// A bit-rate selection that names another rate than the line's: the
// acknowledgement at the old rate, everything after it at the new one.
Bytes RateSelection(uint32_t rate, uint16_t clock) {
  // The field holds hundreds of bit/s, so 57600 becomes 576, or 0x0240. The rate should be a
  // multiple of 100, as the division drops the rest.
  const uint16_t field = static_cast<uint16_t>(rate / 100);
  return Checksummed({0x3F, 0x07, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field),
                      static_cast<uint8_t>(clock >> 8), static_cast<uint8_t>(clock), 0x01, 0x01,
                      0x01});
}

TEST(H3069Rate, ASelectedRateTheClockMakesIsTakenAfterItsAcknowledgement) {
  Options o = For(Chip::H8_3069F);
  ScriptHost h(o, 19200);
  h.Boot();
  ASSERT_EQ(h.Say(kDevice), Bytes{0x06});
  ASSERT_EQ(h.Say(kClockMode), Bytes{0x06});
  const int64_t sent = h.now;
  ASSERT_EQ(h.Say(RateSelection(57600, 2000)), Bytes{0x06});
  // The acknowledgement takes a byte's time at 19200.
  EXPECT_EQ(h.last_at, sent + 11 * ByteMicros(19200, 8, 0, 0));
  // The two rates part here: LineRate follows the selection, while MatchedRate keeps the rate
  // found at the start.
  EXPECT_EQ(h.target.LineRate(), 57600u);
  EXPECT_EQ(h.target.MatchedRate(), 19200u);
  // The confirmation at the old rate is lost ...
  EXPECT_TRUE(h.Say({0x06}).empty());
  EXPECT_TRUE(Mentions(h.target, "while the target runs at 57600 bit/s"));
  // ... and answered at the new one, in its line time.
  h.baud = 57600;
  // The host's own rate and the target's view of the line are separate settings, and both must
  // move to 57600 before the next byte.
  h.target.SetLine(57600, 8, 0, 0);
  const int64_t confirm = h.now + ByteMicros(57600, 8, 0, 0);
  EXPECT_EQ(h.Say({0x06}), Bytes{0x06});
  EXPECT_EQ(h.last_at, confirm + ByteMicros(57600, 8, 0, 0));
  EXPECT_EQ(h.Say({0x40}), Bytes{0x06});
}

TEST(H3069Rate, RefusesWhatTheBoardOrTheClockCannotMake) {
  struct Case {
    const char* name;
    // 0 sets no limit for the board. With 38400, a selection of 57600 is refused although the
    // clock could make it, and 38400 itself still passes.
    uint32_t max_rate;
    uint32_t rate;
    // In hundredths of a MHz. For 57600 at 2000 the nearest register value is 10, which makes
    // 20000000 / (32 * 11) = 56818 bit/s, 1.4 % slow and accepted.
    uint16_t clock;
    bool taken;
  } cases[] = {
      {"57600_at_20MHz", 0, 57600, 2000, true},        // -1.4 %
      {"38400_at_25MHz", 0, 38400, 2500, true},        // +1.7 %
      {"115200_at_18.432MHz", 0, 115200, 1843, true},  // 0.0 %
      {"115200_at_20MHz", 0, 115200, 2000, false},     // +8.5 %
      {"57600_at_25MHz", 0, 57600, 2500, false},       // -3.1 %
      {"300_at_25MHz", 0, 300, 2500, false},           // register value beyond 255
      {"57600_above_the_board", 38400, 57600, 2000, false},
      {"38400_up_to_the_board", 38400, 38400, 2000, true},  // +1.7 %
  };
  for (const Case& c : cases) {
    Options o = For(Chip::H8_3069F);
    o.max_rate = c.max_rate;
    ScriptHost h(o, 19200);
    h.Boot();
    ASSERT_EQ(h.Say(kDevice), Bytes{0x06});
    ASSERT_EQ(h.Say(kClockMode), Bytes{0x06});
    const Bytes reply = h.Say(RateSelection(c.rate, c.clock));
    EXPECT_EQ(reply, c.taken ? Bytes{0x06} : Bytes({0xBF, 0x24})) << c.name;
    // A refusal must leave the line rate as it was, or the host would have no common rate left for
    // another try.
    EXPECT_EQ(h.target.LineRate(), c.taken ? c.rate : 19200u) << c.name;
    // Refused, the selection may be made again at the line's rate.
    if (!c.taken) {
      EXPECT_EQ(h.Say(RateSelection(19200, c.clock)), Bytes{0x06}) << c.name;
    }
  }
}

// The register the boot program sets comes from the clock the host names;
// the rate it makes, from the board's own clock. A register other than the
// one the board's clock needs is noted; whether the host's next byte is
// still understood is the serial unit's sampling of it at the rate it makes.
TEST(H3069Rate, TheHostsClockSetsTheRegisterAndTheBoardsClockTheRate) {
  struct Case {
    const char* name;
    double board_mhz;
    uint32_t rate;
    uint16_t host_clock;
    // Expected when the register for the host's clock differs from the board's. At 19200, 20.5 MHz
    // rounds to 32 just as 20 MHz does, but 21 MHz gives 33.
    bool other_register;
    bool understood;
    const char* seen = "";  // how the unit took the confirmation, by each bit's middle
  } cases[] = {
      {"20_told_20", 20.0, 19200, 2000, false, true},
      {"20_told_20.5_same_register", 20.0, 19200, 2050, false, true},
      // Register 40 for 32: 15244 bit/s; register 32 for 40: 23674 bit/s.
      {"20_told_25", 20.0, 19200, 2500, true, false, "as 0xC2"},
      {"25_told_20", 25.0, 19200, 2000, true, false, "with a framing error; lost"},
      // Register 33 for 32: 18382 bit/s, 4.3 % slow, still within what the
      // middle of each bit allows over one frame.
      {"20_told_21_next_register", 20.0, 19200, 2100, true, true},
      {"12_told_12", 12.0, 9600, 1200, false, true},
      {"12_told_10", 12.0, 9600, 1000, true, false},
      {"24.576_told_24.58", 24.576, 19200, 2458, false, true},
  };
  for (const Case& c : cases) {
    Options o = For(Chip::H8_3069F);
    o.serial_clock_mhz = c.board_mhz;
    o.erase_ms = 1;
    ScriptHost h(o, c.rate);
    h.Boot();
    ASSERT_EQ(h.Say(kDevice), Bytes{0x06}) << c.name;
    ASSERT_EQ(h.Say(kClockMode), Bytes{0x06}) << c.name;
    // The selection itself is acknowledged at the old, matched rate.
    ASSERT_EQ(h.Say(RateSelection(c.rate, c.host_clock)), Bytes{0x06}) << c.name;
    // For 20_told_25 the unit's bits are 1.26 times as long as the sender's. Its samples drift
    // along the frame and end on the stop bit and the idle line, so 0x06 reads as 0xC2.
    const Bytes confirm = h.Say({0x06});
    EXPECT_EQ(Mentions(h.target, "where this board's"), c.other_register) << c.name;
    if (c.understood) {
      EXPECT_EQ(confirm, Bytes{0x06}) << c.name;
      EXPECT_EQ(h.Say({0x40}), Bytes{0x06}) << c.name;
      // A differing register is noted even where the byte is understood, so the 21 MHz case ends
      // with one note and matching registers with none.
      EXPECT_EQ(h.target.Deviations().size(), c.other_register ? 1u : 0u) << c.name;
    } else {
      EXPECT_NE(confirm, Bytes{0x06}) << c.name;
      EXPECT_TRUE(Mentions(h.target, "0x06 sent at " + std::to_string(c.rate) +
                                         " bit/s reached the serial unit running at"))
          << c.name;
      if (*c.seen) {
        EXPECT_TRUE(Mentions(h.target, c.seen)) << c.name;
      }
    }
  }
}

// The same 25 MHz that fails for a 20 MHz board in the table above works here: with no clock to
// contradict it, the rate made is taken from the clock named.
TEST(H3069Rate, ABoardWithoutAClockOfItsOwnTakesTheHostsAtItsWord) {
  ScriptHost h(For(Chip::H8_3069F), 19200);
  h.Boot();
  h.Say(kDevice);
  h.Say(kClockMode);
  ASSERT_EQ(h.Say(kRate19200), Bytes{0x06});  // 25 MHz named, no clock of the board's given
  EXPECT_EQ(h.Say({0x06}), Bytes{0x06});
}

TEST(H3069Rate, FaultsActAtTheNewRate) {
  Options o = For(Chip::H8_3069F);
  Fault f;
  // The fault acts on the confirmation step only, so the rate selection before it is still
  // acknowledged normally.
  f.step = FaultStep::Confirm;
  f.kind = Fault::Kind::Wrong;
  o.faults = {f};
  ScriptHost h(o, 19200);
  h.Boot();
  h.Say(kDevice);
  h.Say(kClockMode);
  ASSERT_EQ(h.Say(RateSelection(57600, 2000)), Bytes{0x06});
  h.baud = 57600;
  h.target.SetLine(57600, 8, 0, 0);
  const int64_t confirm = h.now + ByteMicros(57600, 8, 0, 0);
  // The wrong reply is 0x06 with its top bit set. It still arrives after one byte time at 57600,
  // 174 us, as the proper reply would.
  EXPECT_EQ(h.Say({0x06}), Bytes{0x86});
  EXPECT_EQ(h.last_at, confirm + ByteMicros(57600, 8, 0, 0));
}

TEST_F(H3069, RecordsErasedAndOutOfOrderBlocks) {
  UpToProgramming();
  // Addresses that go back and blocks of 0xFF are noted but still acknowledged with 0x06, so a
  // host sees no difference in the replies. Block 384 comes after both others and adds no note on
  // order.
  EXPECT_EQ(h.Say(Block(256, 0x01)), Bytes{0x06});
  EXPECT_EQ(h.Say(Block(128, 0x01)), Bytes{0x06});
  EXPECT_EQ(h.Say(Block(384, 0xFF)), Bytes{0x06});
  EXPECT_TRUE(Mentions(h.target, "0x80 sent after 0x100"));
  EXPECT_TRUE(Mentions(h.target, "0x180 is all 0xFF"));
  EXPECT_EQ(h.target.Deviations().size(), 2u);
}

}  // namespace
}  // namespace kakikomi::sim::testing
