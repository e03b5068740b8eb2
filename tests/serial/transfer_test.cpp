// Sending and receiving bytes, and the waits, in virtual time.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>
#include <span>

#include "serial/stop_signal.h"
#include "tests/serial/link_fixture.h"

namespace kakikomi::testing {
namespace {

const char* const kSendQuestion = "制御機器は正常に接続されていますか？実行を続行しますか？";

using Bytes = std::vector<uint8_t>;

class TransferTest : public LinkTest {
 protected:
  void SetUp() override { Open(); }
  // Every cell of the transfer buffer set to a mark, to see which a receive touched.
  void Mark(uint8_t v = 0xEE) { tb.fill(v); }
  Bytes Cells(int n) const { return Bytes(tb.begin(), tb.begin() + n); }
  // The caller's transfer buffer.
  std::array<uint8_t, kTransferBufferSize> tb{};
};

// --- SendBytes ---

TEST_F(TransferTest, SendsTheCountedCellsAndKeepsThem) {
  tb[0] = 0x55;
  tb[1] = 0xAA;
  tb[2] = 0x01;
  link.SendBytes(tb, 2);
  EXPECT_EQ(port.AllSent(), (Bytes{0x55, 0xAA}));
  EXPECT_EQ(tb[0], 0x55);
  EXPECT_TRUE(op.messages.empty());
}

TEST_F(TransferTest, SendsHoldTheirLineTime) {
  // 4800 bit/s 8N1: ten bits a byte.
  const int64_t t0 = vclock.NowMicros();
  tb[0] = 0x00;
  for (int i = 0; i < 30; ++i) link.SendBytes(tb, 1);
  EXPECT_EQ(vclock.NowMicros() - t0, 30 * 10 * 1000000 / 4800);
}

struct SendFailCase {
  const char* name;
  std::vector<Answer> answers;
  int fail_writes;
  bool ends;
  int16_t ignored_after;
  int sends_after;  // successful writes recorded
};

void PrintTo(const SendFailCase& c, std::ostream* os) { *os << c.name; }

class SendFailTest : public TransferTest, public ::testing::WithParamInterface<SendFailCase> {};

TEST_P(SendFailTest, AsksAbortRetryIgnore) {
  const auto& c = GetParam();
  port.fail_writes = c.fail_writes;
  op.answers.assign(c.answers.begin(), c.answers.end());
  tb[0] = 0x42;
  bool ended = false;
  try {
    link.SendBytes(tb, 1);
  } catch (const ProgramEnded& e) {
    ended = true;
    EXPECT_EQ(e.reason, EndReason::SendAborted);
  }
  EXPECT_EQ(ended, c.ends);
  EXPECT_EQ(op.messages.size(), c.answers.size());
  // Each question comes after the system's reason for the failed send.
  EXPECT_EQ(op.send_failures,
            std::vector<std::string>(c.answers.size(), "write: " + port.write_failure_reason));
  for (const auto& m : op.messages) {
    EXPECT_EQ(m.text, kSendQuestion);
    EXPECT_EQ(m.buttons, Buttons::AbortRetryIgnore);
  }
  EXPECT_EQ(link.SendErrorsIgnored(), c.ignored_after != 0);
  EXPECT_EQ(static_cast<int>(port.sent.size()), c.sends_after);
  if (c.sends_after > 0) {
    EXPECT_EQ(port.sent.back().bytes, Bytes{0x42}) << "the same byte again";
  }
  if (c.ends) {
    EXPECT_EQ(op.ended, std::vector<EndReason>{EndReason::SendAborted});
    EXPECT_EQ(port.closed_handles, std::vector<int>{3}) << "closed before the end";
    EXPECT_FALSE(link.IsOpen());
  } else {
    EXPECT_TRUE(port.close_attempts.empty());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Answers, SendFailTest,
    ::testing::Values(
        SendFailCase{.name = "Abort", .answers = {Answer::Abort}, .fail_writes = 1, .ends = true, .ignored_after = 0, .sends_after = 0},
        SendFailCase{.name = "RetryThenSent", .answers = {Answer::Retry, Answer::Retry}, .fail_writes = 2, .ends = false, .ignored_after = 0, .sends_after = 1},
        SendFailCase{.name = "RetryThenAbort", .answers = {Answer::Retry, Answer::Abort}, .fail_writes = 2, .ends = true, .ignored_after = 0, .sends_after = 0},
        SendFailCase{.name = "Ignore", .answers = {Answer::Ignore}, .fail_writes = 1, .ends = false, .ignored_after = 1, .sends_after = 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransferTest, IgnoreSilencesSendsUntilTheDialogsOkClearsIt) {
  port.fail_writes = 1;
  op.answers = {Answer::Ignore};
  link.SendBytes(tb, 1);
  ASSERT_TRUE(link.SendErrorsIgnored());
  link.SendBytes(tb, 1);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(port.failed_write_count, 1) << "later sends do not even try";

  // The next write: the flag survives a new line.
  link.CloseComPort(link.Handle());
  Load();
  ASSERT_EQ(link.OpenComPort(), -1);
  link.SendBytes(tb, 1);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(op.messages.size(), 1u);

  // A failed opening brings up the dialog; its OK with another port clears it.
  link.CloseComPort(link.Handle());
  Load();
  port.fail_opens = 1;
  op.answers = {Answer::No};
  op.on_settings_dialog = [](ComSettings& s, int16_t& ignored) {
    ComSettings chosen = s;
    chosen.ComPortIndex = 1;
    AcceptSettings(s, ignored, chosen);
  };
  ASSERT_EQ(link.OpenComPort(), -1);
  EXPECT_FALSE(link.SendErrorsIgnored());
  tb[0] = 0x7E;
  link.SendBytes(tb, 1);
  EXPECT_EQ(port.AllSent(), Bytes{0x7E});
}

// --- ReceiveExact ---

struct ExactCase {
  const char* name;
  std::vector<std::pair<int64_t, Bytes>> arrivals;  // ms after the call
  int32_t count;
  int32_t result;
  Bytes cells;         // the buffer from cell 0 after the call (mark 0xEE untouched)
  int64_t returns_ms;  // virtual ms after the call when it returns
  int left_queued;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExactTest : public TransferTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactTest, ReadsWhatWaitsWhenCountIsReachedOrTheDeadlinePasses) {
  const auto& c = GetParam();
  Mark();
  const int64_t t0 = vclock.NowMicros();
  for (const auto& [ms, bytes] : c.arrivals) port.Arrive(t0 + ms * 1000, bytes);
  EXPECT_EQ(link.ReceiveExact(tb, c.count), c.result);
  EXPECT_EQ(Cells(static_cast<int>(c.cells.size())), c.cells);
  EXPECT_EQ((vclock.NowMicros() - t0) / 1000, c.returns_ms);
  EXPECT_EQ(link.InputCount() + port.Scheduled(), c.left_queued);
}

// t0 sits 0 µs into a millisecond, so "past t0 + d" is first read at d + 1 ms.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ExactTest,
    ::testing::Values(
        ExactCase{.name = "ThreeWaitingForOne", .arrivals = {{0, {1, 2, 3}}}, .count = 1, .result = 0, .cells = {1, 2, 3, 0xEE}, .returns_ms = 0, .left_queued = 0},
        ExactCase{.name = "OneArrives", .arrivals = {{40, {0xAA}}}, .count = 1, .result = 1, .cells = {0xAA, 0xEE}, .returns_ms = 40, .left_queued = 0},
        ExactCase{.name = "NoneForOneWaits1002", .arrivals = {}, .count = 1, .result = 0, .cells = {0xEE, 0xEE}, .returns_ms = 1003, .left_queued = 0},
        ExactCase{.name = "NoneFor100Waits1200", .arrivals = {}, .count = 100, .result = 0, .cells = {0xEE}, .returns_ms = 1201, .left_queued = 0},
        ExactCase{.name = "NoneFor1024Waits1000", .arrivals = {}, .count = 1024, .result = 0, .cells = {0xEE}, .returns_ms = 1001, .left_queued = 0},
        ExactCase{.name = "NoneFor1100Waits1152", .arrivals = {}, .count = 1100, .result = 0, .cells = {0xEE}, .returns_ms = 1153, .left_queued = 0},
        ExactCase{.name = "FewerByTheDeadline", .arrivals = {{10, {7, 8}}, {2000, {9}}}, .count = 3, .result = 0, .cells = {7, 8, 0xEE}, .returns_ms = 1007, .left_queued = 1},
        ExactCase{.name = "InPartsBeforeTheDeadline", .arrivals = {{10, {7}}, {900, {8, 9}}}, .count = 3, .result = 3, .cells = {7, 8, 9, 0xEE}, .returns_ms = 900, .left_queued = 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransferTest, ReceiveExactNeverTakesMoreThanTheBufferHolds) {
  std::array<uint8_t, 301> echo{};
  Bytes many(400);
  std::iota(many.begin(), many.end(), 0);
  port.ArriveIn(0, many);
  EXPECT_EQ(link.ReceiveExact(echo, 301), 301);
  EXPECT_TRUE(std::equal(echo.begin(), echo.end(), many.begin()));
  EXPECT_EQ(link.InputCount(), 99) << "the rest stays queued";
  EXPECT_EQ(link.ReceiveExact(echo, 99), 99);
  EXPECT_EQ(echo[0], static_cast<uint8_t>(301));
}

TEST_F(TransferTest, ReceiveExactNeverTakesMoreThanTheReceiveArea) {
  std::vector<uint8_t> big(20000, 0xEE);
  port.ArriveIn(0, Bytes(12800, 0x5A));
  EXPECT_EQ(link.ReceiveExact(big, 12800), 0);
  EXPECT_EQ(big[kTransferBufferSize - 1], 0x5A);
  EXPECT_EQ(big[kTransferBufferSize], 0xEE);
  EXPECT_EQ(link.InputCount(), 12800 - kTransferBufferSize);
}

TEST_F(TransferTest, AFailedReadGivesZeroAndLeavesTheBuffer) {
  Mark();
  port.ArriveIn(0, {1, 2});
  port.fail_reads = 1;
  EXPECT_EQ(link.ReceiveExact(tb, 2), 0);
  EXPECT_EQ(Cells(2), (Bytes{0xEE, 0xEE}));
}

// --- ReceiveAll ---

struct AllCase {
  const char* name;
  std::vector<std::pair<int64_t, Bytes>> arrivals;  // ms after the call
  std::vector<int32_t> results;                     // of consecutive calls
  int64_t returns_ms;                               // after the last call
};

void PrintTo(const AllCase& c, std::ostream* os) { *os << c.name; }

class AllTest : public TransferTest, public ::testing::WithParamInterface<AllCase> {};

TEST_P(AllTest, GathersUntil170MsPassQuietly) {
  const auto& c = GetParam();
  Mark();
  tb[0] = 0x55;  // the byte last sent through cell 0
  const int64_t t0 = vclock.NowMicros();
  Bytes all;
  for (const auto& [ms, bytes] : c.arrivals) {
    port.Arrive(t0 + ms * 1000, bytes);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  std::vector<int32_t> results;
  Bytes got;
  for (size_t i = 0; i < c.results.size(); ++i) {
    if (i > 0) vclock.AdvanceTo(t0 + c.arrivals[i].first * 1000);
    const int32_t n = link.ReceiveAll(tb);
    results.push_back(n);
    got.insert(got.end(), tb.begin(), tb.begin() + n);
  }
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(got, all);
  if (all.empty()) {
    EXPECT_EQ(tb[0], 0x55);
  }
  EXPECT_NEAR((vclock.NowMicros() - t0) / 1000.0, c.returns_ms, 1.0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, AllTest,
    ::testing::Values(
        AllCase{.name = "NothingWaiting", .arrivals = {}, .results = {0}, .returns_ms = 0},
        AllCase{.name = "OnePart", .arrivals = {{0, {1, 2, 3}}}, .results = {3}, .returns_ms = 171},
        AllCase{.name = "PartsHundredMsApart", .arrivals = {{0, {1, 2}}, {100, {3, 4, 5}}}, .results = {5}, .returns_ms = 342},
        AllCase{.name = "PartsThreeHundredMsApart", .arrivals = {{0, {1, 2}}, {300, {3}}}, .results = {2, 1}, .returns_ms = 471}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransferTest, ReceiveAllStopsAtAFullBufferAndLeavesTheRestQueued) {
  std::array<uint8_t, 301> echo{};
  port.ArriveIn(0, Bytes(200, 1));
  port.ArriveIn(100'000, Bytes(200, 2));
  EXPECT_EQ(link.ReceiveAll(echo), 301);
  EXPECT_EQ(echo[199], 1);
  EXPECT_EQ(echo[200], 2);
  EXPECT_EQ(link.InputCount(), 99);
}

TEST_F(TransferTest, ReceiveAllGivesZeroOnAFailedReadButKeepsWhatItCopied) {
  Mark();
  port.ArriveIn(0, {1, 2});
  port.ArriveIn(100'000, {3});
  // The read after the first quiet pause fails.
  bool armed = false;
  clock.on_sleep = [&] {
    if (!armed) port.fail_reads = 1;
    armed = true;
  };
  EXPECT_EQ(link.ReceiveAll(tb), 0);
  EXPECT_EQ(Cells(3), (Bytes{1, 2, 0xEE}));
  EXPECT_EQ(link.InputCount(), 1);
}

// --- A line that goes away ---

// The adapter is pulled while bytes were counted: the count query fails from
// then on, reads give nothing. The count must not stay at its last value, or
// the gathering would wait for those bytes for ever; each wait runs out as
// one with no answer, and a failed send asks nothing.
TEST_F(TransferTest, ALostLineEndsEveryWait) {
  struct Case {
    const char* name;
    std::function<void(SerialLink&)> call;
    int64_t at_most_ms;  // virtual time the call may take
  };
  const std::vector<Case> cases = {
      {"ReceiveAll", [&](SerialLink& l) { EXPECT_EQ(l.ReceiveAll(tb), 0); }, 1},
      {"ReceiveExact", [&](SerialLink& l) { EXPECT_EQ(l.ReceiveExact(tb, 2), 0); }, 1006},
      {"WaitForInput", [](SerialLink& l) { EXPECT_FALSE(l.WaitForInput(1500)); }, 1502},
      {"SendBytes", [&](SerialLink& l) { l.SendBytes(tb, 4); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.ArriveIn(0, {1, 2, 3});
    ASSERT_GE(link.InputCount(), 3);  // bytes counted, then the line goes
    port.HangUp("Input/output error");
    const int64_t t0 = NowMs();
    c.call(link);
    EXPECT_LE(NowMs() - t0, c.at_most_ms);
    EXPECT_EQ(link.InputCount(), 0);
    EXPECT_TRUE(link.LineGone());
    EXPECT_EQ(link.LineLostReason(), "Input/output error");
    EXPECT_TRUE(op.questions.empty()) << "no question about a send on a line that is gone";
    // The next opening starts on a line that is there.
    link.Close();
    Open();
    ASSERT_FALSE(link.LineGone());
  }
}

// A line that chatters without a 170 ms quiet gap keeps the gathering going;
// a stop asked for meanwhile (Ctrl-C) is taken at the next pause.
TEST_F(TransferTest, ReceiveAllTakesAStopAskedForAtItsPauses) {
  for (int i = 0; i < 1000; ++i) port.ArriveIn(i * 100'000, {static_cast<uint8_t>(i)});
  StopSignal stop;
  link.SetStop(&stop);
  int sleeps = 0;
  clock.on_sleep = [&] {
    if (++sleeps == 5) stop.Request();
  };
  std::array<uint8_t, 5000> buffer{};
  EXPECT_THROW(link.ReceiveAll(buffer), ProgramEnded);
  EXPECT_EQ(op.ended, std::vector<EndReason>{EndReason::Stopped});
  EXPECT_LT(NowMs(), 5'000 + 2'000) << "taken at the pause it was asked in, or the next";
}

// --- WaitMs ---

struct WaitMsCase {
  const char* name;
  int64_t ms_before_negative;  // where the tick count stands from its turn to negative
  float ms;
  int64_t lasts_ms;  // virtual time the pause takes
};

void PrintTo(const WaitMsCase& c, std::ostream* os) { *os << c.name; }

class WaitMsTest : public ::testing::TestWithParam<WaitMsCase> {};

TEST_P(WaitMsTest, EndsAtTheFirstReadingBeyondTheTarget) {
  const auto& c = GetParam();
  // Tick count 2^31 - ms_before_negative at virtual time 0.
  VirtualClock v(0, int64_t{2147483648} - c.ms_before_negative);
  GuardedClock clock(v, 100'000'000);
  ScriptedPort port(v);
  ScriptedOperator op;
  SerialLink link(port, clock, op);
  link.WaitMs(c.ms);
  EXPECT_EQ(v.NowMicros() / 1000, c.lasts_ms);
  EXPECT_GT(clock.sleeps, 0) << "the pause holds the thread, it does not spin";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitMsTest,
    ::testing::Values(
        WaitMsCase{.name = "Plain", .ms_before_negative = 1'000'000, .ms = 100, .lasts_ms = 101},
        WaitMsCase{.name = "Fraction", .ms_before_negative = 1'000'000, .ms = 0.5f, .lasts_ms = 1},
        WaitMsCase{.name = "AcrossTheTurnToNegative", .ms_before_negative = 50, .ms = 100, .lasts_ms = 101},
        WaitMsCase{.name = "EndingRightAtTheTurn", .ms_before_negative = 100, .ms = 100, .lasts_ms = 101},
        WaitMsCase{.name = "ThousandLetsNoEventsRun", .ms_before_negative = 1'000'000, .ms = 1000, .lasts_ms = 1001},
        WaitMsCase{.name = "LongLetsEventsRun", .ms_before_negative = 1'000'000, .ms = 1500, .lasts_ms = 1501},
        WaitMsCase{.name = "LongAcrossTheTurn", .ms_before_negative = 700, .ms = 1500, .lasts_ms = 1501}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- WaitForInput ---

struct WaitCase {
  const char* name;
  std::vector<std::pair<int64_t, Bytes>> arrivals;  // µs after the call
  int32_t limit;
  int32_t count;
  int32_t start_before_ms;  // start noted this long before the call
  bool in_time;
  int64_t returns_ms;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitForInputTest : public TransferTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForInputTest, TheReadingAfterTheLoopDecides) {
  const auto& c = GetParam();
  const int64_t t0 = vclock.NowMicros();
  for (const auto& [us, bytes] : c.arrivals) port.Arrive(t0 + us, bytes);
  const int32_t start = link.Timer() - c.start_before_ms;
  EXPECT_EQ(link.WaitForInput(c.limit, c.count, start), c.in_time);
  EXPECT_EQ((vclock.NowMicros() - t0) / 1000, c.returns_ms);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForInputTest,
    ::testing::Values(
        WaitCase{.name = "ByteArrives", .arrivals = {{500'000, {1}}}, .limit = 1500, .count = 1, .start_before_ms = 0, .in_time = true, .returns_ms = 500},
        WaitCase{.name = "NothingComes", .arrivals = {}, .limit = 1500, .count = 1, .start_before_ms = 0, .in_time = false, .returns_ms = 1501},
        WaitCase{.name = "TenSeconds", .arrivals = {}, .limit = 10000, .count = 1, .start_before_ms = 0, .in_time = false, .returns_ms = 10001},
        WaitCase{.name = "FifteenSeconds", .arrivals = {}, .limit = 15000, .count = 1, .start_before_ms = 0, .in_time = false, .returns_ms = 15001},
        WaitCase{.name = "ByteAtTheDeadline", .arrivals = {{1'500'999, {1}}}, .limit = 1500, .count = 1, .start_before_ms = 0, .in_time = true, .returns_ms = 1500},
        WaitCase{.name = "ByteInTheLastMillisecondReadPast", .arrivals = {{1'501'000, {1}}}, .limit = 1500, .count = 1, .start_before_ms = 0, .in_time = false, .returns_ms = 1501},
        WaitCase{.name = "CountInParts", .arrivals = {{100'000, {1, 2}}, {900'000, {3, 4, 5}}}, .limit = 10000, .count = 5, .start_before_ms = 0, .in_time = true, .returns_ms = 900},
        WaitCase{.name = "CountNotReached", .arrivals = {{100'000, {1, 2}}}, .limit = 1500, .count = 5, .start_before_ms = 0, .in_time = false, .returns_ms = 1501},
        WaitCase{.name = "StartNotedEarlierInTime", .arrivals = {{0, {1}}}, .limit = 1500, .count = 1, .start_before_ms = 1500, .in_time = true, .returns_ms = 0},
        WaitCase{.name = "StartNotedEarlierPastThoughWaiting", .arrivals = {{0, {1}}}, .limit = 1500, .count = 1, .start_before_ms = 1501, .in_time = false, .returns_ms = 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TransferTest, WaitForInputTimesOutWhenTimePassesAfterTheLastPoll) {
  // Each timer reading takes 0.9 ms. The byte is waiting at the first poll,
  // whose reading is the deadline itself; the reading after the loop lies
  // 1 ms past it.
  clock.timer_read_step_us = 900;
  port.ArriveIn(0, {1});
  const int32_t start = link.Timer() - 1499;
  EXPECT_FALSE(link.WaitForInput(1500, 1, start));
  EXPECT_EQ(link.InputCount(), 1);
}

TEST_F(TransferTest, WaitingForMoreThanIsWaitingDoesNotSpin) {
  port.ArriveIn(0, {1, 2});
  const int32_t t0 = link.Timer();
  EXPECT_FALSE(link.WaitForInput(10000, 5));
  // The port wakes a wait at each arrival, so waiting for more than is
  // already there blocks instead of polling.
  EXPECT_LE(port.wait_calls, 3);
  EXPECT_GE(link.Timer() - t0, 10001);
}

TEST_F(TransferTest, AWaitBlocksUntilItsLimit) {
  // The wait blocks in the port through its limit in a few calls instead of
  // waking every millisecond.
  EXPECT_FALSE(link.WaitForInput(1500));
  EXPECT_LE(port.wait_calls, 3);
  port.wait_calls = 0;
  port.ArriveIn(700000, {0x06});
  EXPECT_TRUE(link.WaitForInput(1500));
  EXPECT_LE(port.wait_calls, 3);
}

// --- The stop ---

// Every wait, pause and send looks at the stop: once it is requested the
// call ends the program with EndReason::Stopped, sends nothing more and
// waits out no limit.
TEST_F(TransferTest, TheStopEndsEveryWaitPauseAndSend) {
  struct Case {
    const char* name;
    std::function<void(SerialLink&)> call;
  };
  const std::vector<Case> cases = {
      {"WaitForInput", [](SerialLink& l) { l.WaitForInput(15000); }},
      {"ReceiveExact", [&](SerialLink& l) { l.ReceiveExact(tb, 5); }},
      {"ReceiveAll", [&](SerialLink& l) { l.ReceiveAll(tb); }},
      {"WaitMs", [](SerialLink& l) { l.WaitMs(1500); }},
      {"ShortWaitMs", [](SerialLink& l) { l.WaitMs(170); }},
      {"SendBytes", [&](SerialLink& l) { l.SendBytes(tb, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopSignal stop;
    link.SetStop(&stop);
    // Bytes that keep a gathering going, so only the stop can end it.
    for (int i = 0; i < 20; ++i) port.ArriveIn(i * 100'000, {0x33});
    stop.Request();
    op.ended.clear();
    const std::size_t sent_before = port.sent.size();
    const int64_t t0 = NowMs();
    try {
      c.call(link);
      ADD_FAILURE() << "the call went on past the stop";
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.reason, EndReason::Stopped);
    }
    EXPECT_EQ(op.ended, std::vector<EndReason>{EndReason::Stopped});
    EXPECT_LE(NowMs() - t0, 1) << "no limit waited out";
    EXPECT_EQ(port.sent.size(), sent_before) << "nothing sent after the stop";
    link.SetStop(nullptr);
    link.InputCount();
    std::array<uint8_t, 64> drain{};
    while (link.InputCount() > 0) link.ReceiveExact(std::span(drain).first(1), 1);
    vclock.Advance(3'000'000);
  }
}

}  // namespace
}  // namespace kakikomi::testing
