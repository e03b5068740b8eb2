// Loading and saving the serial settings; opening, configuring and closing
// the port through the scripted port and operator.
#include <gtest/gtest.h>

#include "tests/serial/link_fixture.h"

namespace kakikomi::testing {
namespace {

const char* const kForce = "設定のポートを開くことが出来ません。強制的に開きますか？";
const char* const kAlreadyOpen = "ポートはすでにオープンされています。";
const char* const kSetupFailed = "通信ポートの初期化に失敗しました";
const char* const kCloseFailed = "通信ポートのクローズに失敗しました。";

bool SameSettings(const ComSettings& a, const ComSettings& b) {
  return a.ComPortIndex == b.ComPortIndex && a.BaudIndex == b.BaudIndex &&
         a.DataSizeIndex == b.DataSizeIndex && a.StopBitIndex == b.StopBitIndex &&
         a.ParityIndex == b.ParityIndex && a.FlowIndex == b.FlowIndex && a.RxCRLF == b.RxCRLF &&
         a.TxCRLF == b.TxCRLF;
}

// --- Loading and saving ---

struct LoadCase {
  const char* name;
  const char* ini;  // nullptr: no file at all
  ComSettings want;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public LinkTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, ReadsEachKeyWithItsDefault) {
  const auto& c = GetParam();
  if (c.ini) WriteIni(c.ini);
  link.PortIsOpen = -1;
  link.Com = ComSettings{9, 9, 9, 9, 9, 9, 9, 9};
  link.LoadComSettings();
  EXPECT_TRUE(SameSettings(link.Com, c.want));
  EXPECT_EQ(link.PortIsOpen, 0);
  EXPECT_TRUE(port.close_attempts.empty()) << "loading closes nothing";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        // No parity by default: the boot mode needs the 8N1 frame.
        LoadCase{.name = "NoFile", .ini = nullptr, .want = {0, 3, 1, 0, 0, 0, 0, 1}},
        LoadCase{.name = "OtherSectionsOnly", .ini = "[CPU]\nCPUName= 2\n", .want = {0, 3, 1, 0, 0, 0, 0, 1}},
        LoadCase{.name = "StoredParityIsUsedAsStored", .ini = "[COM]\nPARITY= 2\n", .want = {0, 3, 1, 0, 2, 0, 0, 1}},
        LoadCase{.name = "AllKeys", .ini = "[COM]\nCOMPORT= 2\nBAUDRATE= 9\nDATASIZE= 0\nSTOPBIT= 1\nPARITY= 1\n" "XFLOW= 1\nRxCRLF= 5\nTxCRLF=-3\n", .want = {2, 9, 0, 1, 1, 1, 5, -3}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LinkTest, SaveClosesThePortAndWritesTheEightKeysAsNumbers) {
  Open();
  link.Com = ComSettings{1, 7, 0, 1, 2, 1, 0, -1};
  link.SaveComSettings();
  EXPECT_EQ(port.closed_handles, std::vector<int>{3});
  EXPECT_EQ(link.PortIsOpen, 0);
  const std::string ini = Ini();
  for (const char* line : {"COMPORT= 1", "BAUDRATE= 7", "DATASIZE= 0", "STOPBIT= 1", "PARITY= 2",
                           "XFLOW= 1", "RxCRLF= 0", "TxCRLF=-1"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << " missing in\n" << ini;
  }
  const ComSettings saved = link.Com;
  link.Com = ComSettings{};
  link.LoadComSettings();
  EXPECT_TRUE(SameSettings(link.Com, saved));
}

// --- The bit rate of a baud index ---

TEST(BaudRateOf, TableThenRuleWhileItFits) {
  struct Case {
    int index;
    std::optional<uint32_t> rate;
  };
  const Case cases[] = {
      // clang-format off
      {.index = 0, .rate = 600},
      {.index = 3, .rate = 4800},
      {.index = 5, .rate = 19200},
      {.index = 6, .rate = 38400},
      {.index = 7, .rate = 56000},
      {.index = 8, .rate = 57600},
      {.index = 9, .rate = 115200},
      {.index = 10, .rate = std::nullopt},
      {.index = 11, .rate = std::nullopt},
      {.index = 12, .rate = 2457600},
      {.index = 21, .rate = 1258291200u},
      {.index = 22, .rate = std::nullopt},
      {.index = -1, .rate = 300},
      {.index = -40, .rate = std::nullopt},
      {.index = 32767, .rate = std::nullopt},
      // clang-format on
  };
  for (const auto& [index, rate] : cases) EXPECT_EQ(BaudRateOf(index), rate) << "index " << index;
}

// --- What an opening gives the port ---

struct StateCase {
  const char* name;
  ComSettings com;
  PortState want;  // from a port that reported kReported
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

PortState Reported() {
  PortState s;
  s.BaudRate = 19200;
  s.ByteSize = 7;
  s.Parity = 3;
  s.StopBits = 1;
  s.XonChar = 0x21;
  s.XoffChar = 0x23;
  s.XonLim = 7;
  s.XoffLim = 9;
  s.Flags = 0x3001 | PortState::kOutX;  // other bits must survive
  s.opaque = "as the system reported";
  return s;
}

PortState With(auto change) {
  PortState s = Reported();
  change(s);
  return s;
}

class StateTest : public LinkTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, ChangesOnlyTheNamedFields) {
  const auto& c = GetParam();
  port.state = Reported();
  link.Com = c.com;
  ASSERT_EQ(link.OpenComPort(), -1);
  ASSERT_EQ(port.states_set.size(), 1u);
  const PortState& got = port.states_set[0];
  const PortState& w = c.want;
  EXPECT_EQ(got.BaudRate, w.BaudRate);
  EXPECT_EQ(got.ByteSize, w.ByteSize);
  EXPECT_EQ(got.Parity, w.Parity);
  EXPECT_EQ(got.StopBits, w.StopBits);
  EXPECT_EQ(got.XonChar, w.XonChar);
  EXPECT_EQ(got.XoffChar, w.XoffChar);
  EXPECT_EQ(got.XonLim, w.XonLim);
  EXPECT_EQ(got.XoffLim, w.XoffLim);
  EXPECT_EQ(got.Flags, w.Flags);
  EXPECT_EQ(got.opaque, w.opaque);
  EXPECT_EQ(link.State.BaudRate, w.BaudRate) << "the link keeps the record it handed over";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Settings, StateTest,
    ::testing::Values(
        StateCase{.name = "Default8N1At4800", .com = {0, 3, 1, 0, 0, 0, 0, 1}, .want = With([](PortState& s) { s.BaudRate = 4800, s.ByteSize = 8, s.Parity = 0, s.StopBits = 0; s.Flags = 0x3001; })},
        StateCase{.name = "Index6Is38400", .com = {0, 6, 1, 0, 0, 2, 0, 0}, .want = With([](PortState& s) { s.BaudRate = 38400, s.ByteSize = 8, s.Parity = 0, s.StopBits = 0; })},
        StateCase{.name = "Index7Is56000", .com = {0, 7, 1, 0, 0, 2, 0, 0}, .want = With([](PortState& s) { s.BaudRate = 56000, s.ByteSize = 8, s.Parity = 0, s.StopBits = 0; })},
        StateCase{.name = "Index10KeepsTheReportedRate", .com = {0, 10, 0, 1, 2, 2, 0, 0}, .want = With([](PortState& s) { s.ByteSize = 7, s.Parity = 2, s.StopBits = 2; })},
        StateCase{.name = "Index11KeepsTheReportedRate", .com = {0, 11, 1, 0, 1, 2, 0, 0}, .want = With([](PortState& s) { s.ByteSize = 8, s.Parity = 1, s.StopBits = 0; })},
        StateCase{.name = "OtherStopIndexKeepsStopBits", .com = {0, 4, 1, 5, 0, 2, 0, 0}, .want = With([](PortState& s) { s.BaudRate = 9600, s.ByteSize = 8, s.Parity = 0; })},
        StateCase{.name = "Flow1SetsCharactersLimitsAndSwitches", .com = {0, 4, 1, 0, 0, 1, 0, 0}, .want = With([](PortState& s) { s.BaudRate = 9600, s.ByteSize = 8, s.Parity = 0, s.StopBits = 0; s.XonChar = 0x11, s.XoffChar = 0x13, s.XonLim = 100, s.XoffLim = 100; s.Flags = 0x3001 | PortState::kOutX | PortState::kInX; })},
        StateCase{.name = "Flow0ClearsTheSwitchesOnly", .com = {0, 4, 1, 0, 0, 0, 0, 0}, .want = With([](PortState& s) { s.BaudRate = 9600, s.ByteSize = 8, s.Parity = 0, s.StopBits = 0; s.Flags = 0x3001; })},
        StateCase{.name = "OtherFlowChangesNothing", .com = {0, 4, 1, 0, 0, 7, 0, 0}, .want = With([](PortState& s) { s.BaudRate = 9600, s.ByteSize = 8, s.Parity = 0, s.StopBits = 0; })}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LinkTest, OpeningSetsQueuesAndTimeouts) {
  Open();
  EXPECT_EQ(port.queue_sizes, (std::vector<std::pair<int, int>>{{12800, 1200}}));
  ASSERT_EQ(port.timeouts_set.size(), 1u);
  const PortTimeouts& t = port.timeouts_set[0];
  EXPECT_EQ(t.ReadIntervalTimeout, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);
  EXPECT_EQ(link.ComHandle, 3);
  EXPECT_EQ(link.PortIsOpen, -1);
  EXPECT_TRUE(op.messages.empty());
}

TEST_F(LinkTest, EverySuccessfulOpeningRewritesTheHandleNumber) {
  WriteIni("[COM]\nhCommDev= 99\n");
  for (int handle : {3, 4, 12}) {
    port.next_handle = handle;
    Open();
    EXPECT_NE(Ini().find("hCommDev= " + std::to_string(handle)), std::string::npos) << Ini();
    link.CloseComPort(link.ComHandle);
    ASSERT_EQ(link.PortIsOpen, 0);
  }
}

TEST_F(LinkTest, OpeningAnOpenPortShowsTheMessageAndTouchesNothing) {
  Open();
  EXPECT_EQ(link.OpenComPort(), 0);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, kAlreadyOpen);
  EXPECT_EQ(op.messages[0].buttons, Buttons::Ok);
  EXPECT_EQ(port.opened_devices.size(), 1u);
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_EQ(link.PortIsOpen, -1);
}

// --- Devices ---

TEST_F(LinkTest, DeviceNamesFromTheFileOrTheDefaults) {
  EXPECT_EQ(link.DeviceName(0), DefaultComDevice(0));
  EXPECT_EQ(link.DeviceName(1), DefaultComDevice(1));
  EXPECT_EQ(link.DeviceName(2), DefaultComDevice(2));
  EXPECT_EQ(link.DeviceName(3), "");
  EXPECT_EQ(link.DeviceName(-1), "");
  WriteIni("[COM]\nCOM1 = /dev/ttyACM0 \nCOM3=/dev/serial/by-id/x\nCOM4=/dev/ttyS9\n");
  EXPECT_EQ(link.DeviceName(0), "/dev/ttyACM0");
  EXPECT_EQ(link.DeviceName(1), DefaultComDevice(1));
  EXPECT_EQ(link.DeviceName(2), "/dev/serial/by-id/x");
  EXPECT_EQ(link.DeviceName(3), "");
  const std::string before = Ini();
  Open();
  EXPECT_EQ(port.opened_devices, std::vector<std::string>{"/dev/ttyACM0"});
  EXPECT_EQ(link.LastDevice, "/dev/ttyACM0");
  const std::string after = Ini();
  EXPECT_EQ(after.substr(0, before.size()), before) << "the device keys are never written";
}

TEST_F(LinkTest, OverrideNamesTheDeviceForEveryIndex) {
  link.DeviceOverride = "/dev/pts/7";
  for (int16_t index : {0, 2, 3}) {
    link.Com.ComPortIndex = index;
    ASSERT_EQ(link.OpenComPort(), -1) << index;
    EXPECT_EQ(port.opened_devices.back(), "/dev/pts/7");
    link.CloseComPort(link.ComHandle);
  }
}

TEST_F(LinkTest, AFailedAttemptKeepsTheSystemsReason) {
  port.fail_opens = 1;
  port.open_failure_reason = "Permission denied";
  op.answers = {Answer::No};
  link.LoadComSettings();
  link.Com.ComPortIndex = 1;
  std::vector<std::string> seen;
  op.on_settings_dialog = [&](ComSettings&, int16_t&) { seen.push_back(link.LastOpenError); };
  ASSERT_EQ(link.OpenComPort(), -1);
  EXPECT_EQ(seen, std::vector<std::string>{"Permission denied"});
  EXPECT_EQ(link.LastDevice, DefaultComDevice(1));
  EXPECT_EQ(link.LastOpenError, "") << "cleared by the successful attempt";
}

// --- The force question and the dialog ---

struct RetryCase {
  const char* name;
  int fail_opens;
  std::vector<Answer> answers;
  int16_t dialog_port;  // the port the dialog's OK picks; -1: Cancel
  int32_t result;
  std::vector<std::string> devices_tried;
  int questions;
  int dialogs;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryTest : public LinkTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, AsksAfterEveryFailedAttempt) {
  const auto& c = GetParam();
  port.fail_opens = c.fail_opens;
  op.answers.assign(c.answers.begin(), c.answers.end());
  link.SendErrorsIgnored = 1;
  if (c.dialog_port >= 0) {
    op.on_settings_dialog = [&](ComSettings& s, int16_t& ignored) {
      ComSettings chosen = s;
      chosen.ComPortIndex = c.dialog_port;
      AcceptSettings(s, ignored, chosen);
    };
  }
  link.LoadComSettings();
  EXPECT_EQ(link.OpenComPort(), c.result);
  EXPECT_EQ(port.opened_devices, c.devices_tried);
  int questions = 0;
  for (const auto& m : op.messages) {
    if (m.text == kForce) {
      ++questions;
      EXPECT_EQ(m.buttons, Buttons::YesNo);
    }
  }
  EXPECT_EQ(questions, c.questions);
  EXPECT_EQ(static_cast<int>(op.dialog_showings.size()), c.dialogs);
  EXPECT_TRUE(op.answers.empty()) << "every scripted answer was used";
  EXPECT_EQ(link.SendErrorsIgnored, c.dialog_port >= 0 && c.dialogs > 0 ? 0 : 1);
  EXPECT_TRUE(port.close_attempts.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Answers, RetryTest,
    ::testing::Values(
        RetryCase{.name = "NoThenCancelTriesTheSamePortAgain", .fail_opens = 1, .answers = {Answer::No}, .dialog_port = -1, .result = -1, .devices_tried = {DefaultComDevice(0), DefaultComDevice(0)}, .questions = 1, .dialogs = 1},
        RetryCase{.name = "StillFailingAsksAgain", .fail_opens = 2, .answers = {Answer::No, Answer::No}, .dialog_port = -1, .result = -1, .devices_tried = {DefaultComDevice(0), DefaultComDevice(0), DefaultComDevice(0)}, .questions = 2, .dialogs = 2},
        RetryCase{.name = "NoThenOkTriesTheChosenPort", .fail_opens = 1, .answers = {Answer::No}, .dialog_port = 2, .result = -1, .devices_tried = {DefaultComDevice(0), DefaultComDevice(2)}, .questions = 1, .dialogs = 1},
        RetryCase{.name = "YesWithNothingHeldFails", .fail_opens = 1, .answers = {Answer::Yes}, .dialog_port = -1, .result = 0, .devices_tried = {DefaultComDevice(0)}, .questions = 1, .dialogs = 0},
        RetryCase{.name = "NoThenYesFails", .fail_opens = ScriptedPort::kAlways, .answers = {Answer::No, Answer::Yes}, .dialog_port = -1, .result = 0, .devices_tried = {DefaultComDevice(0), DefaultComDevice(0)}, .questions = 2, .dialogs = 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LinkTest, PortIndexThreeFailsEveryAttempt) {
  WriteIni("[COM]\nCOMPORT= 3\n");
  op.answers = {Answer::No, Answer::No, Answer::Yes};
  link.LoadComSettings();
  EXPECT_EQ(link.OpenComPort(), 0);
  EXPECT_EQ(op.messages.size(), 3u);
  EXPECT_EQ(op.dialog_showings.size(), 2u);
  EXPECT_TRUE(port.opened_devices.empty()) << "index 3 names no device";
  EXPECT_EQ(link.LastDevice, "");
  EXPECT_FALSE(link.LastOpenError.empty());
}

TEST_F(LinkTest, YesWithANumberFromAnEarlierRunFailsWithoutClosing) {
  WriteIni("[COM]\nhCommDev= 3\n");
  port.fail_opens = ScriptedPort::kAlways;  // another program holds the port
  op.answers = {Answer::Yes};
  link.LoadComSettings();
  EXPECT_EQ(link.OpenComPort(), 0);
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_TRUE(port.queue_sizes.empty()) << "nothing is set up";
  EXPECT_EQ(link.PortIsOpen, 0);
}

TEST_F(LinkTest, YesTakesOverTheHandleAFailedCloseLeftHeld) {
  Open();
  port.fail_closes = 1;
  link.CloseComPort(link.ComHandle);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, kCloseFailed);
  EXPECT_EQ(op.messages[0].icon, Icon::Exclamation);
  EXPECT_EQ(link.PortIsOpen, -1);

  // The next write: the flag says closed while the port is still held.
  link.LoadComSettings();
  link.Com.BaudIndex = 5;
  op.answers = {Answer::Yes};
  EXPECT_EQ(link.OpenComPort(), -1);
  EXPECT_EQ(link.ComHandle, 3);
  EXPECT_EQ(port.opened_devices.size(), 2u) << "the attempt failed: the port is taken";
  EXPECT_EQ(port.queue_sizes.size(), 2u) << "set up again from the queues on";
  ASSERT_EQ(port.states_set.size(), 2u);
  EXPECT_EQ(port.states_set[1].BaudRate, 19200u);
  EXPECT_EQ(port.timeouts_set.size(), 2u);
  EXPECT_EQ(link.PortIsOpen, -1);
}

TEST_F(LinkTest, ASuccessfulCloseForgetsTheHeldHandle) {
  Open();
  link.CloseComPort(link.ComHandle);
  port.fail_opens = ScriptedPort::kAlways;
  op.answers = {Answer::Yes};
  link.LoadComSettings();
  EXPECT_EQ(link.OpenComPort(), 0) << "hCommDev still names handle 3, but it was closed";
}

TEST_F(LinkTest, ARejectedStateClosesTheHandleQuietly) {
  port.fail_set_states = 1;
  link.LoadComSettings();
  EXPECT_EQ(link.OpenComPort(), 0);
  EXPECT_EQ(port.closed_handles, std::vector<int>{3});
  EXPECT_EQ(link.PortIsOpen, 0);
  EXPECT_TRUE(op.messages.empty()) << "the write sequence shows its own message";
  EXPECT_TRUE(port.timeouts_set.empty());

  // The closed handle cannot be taken over by force later.
  port.fail_opens = ScriptedPort::kAlways;
  op.answers = {Answer::Yes};
  EXPECT_EQ(link.OpenComPort(), 0);
}

TEST_F(LinkTest, AFailedQueueSetupEndsTheProgram) {
  port.fail_setup_queues = true;
  link.LoadComSettings();
  try {
    link.OpenComPort();
    FAIL() << "the program should have ended";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.reason, EndReason::PortSetupFailed);
  }
  EXPECT_EQ(op.ended, std::vector<EndReason>{EndReason::PortSetupFailed});
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, kSetupFailed);
  EXPECT_EQ(op.messages[0].buttons, Buttons::Ok);
  EXPECT_TRUE(port.close_attempts.empty()) << "the port is not closed";
  EXPECT_TRUE(port.states_set.empty());
}

TEST_F(LinkTest, CloseWhileTheFlagSaysClosedDoesNothing) {
  Open();
  link.LoadComSettings();  // flag 0, handle still valid
  link.CloseComPort(link.ComHandle);
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_TRUE(port.IsOpen(3));
  EXPECT_TRUE(op.messages.empty());
}

}  // namespace
}  // namespace kakikomi::testing
