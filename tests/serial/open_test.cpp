// Loading and saving the serial settings; opening, configuring and closing
// the port through the scripted port and operator.
#include <gtest/gtest.h>

#include <array>

#include "tests/serial/link_fixture.h"

namespace kakikomi::testing {
namespace {

// The tests compare these texts in full with what the operator was shown, so a change of wording
// in the link has to be made here too.
const char* const kForce = "設定のポートを開くことが出来ません。強制的に開きますか？";
const char* const kAlreadyOpen = "ポートはすでにオープンされています。";
const char* const kSetupFailed = "通信ポートの初期化に失敗しました";
const char* const kCloseFailed = "通信ポートのクローズに失敗しました。";

// Compares the eight fields named here. A field added to ComSettings has to be added here as well,
// or the load and save tests pass without looking at it.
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

// GoogleTest finds this overload through the namespace of LoadCase and prints the case's name in a
// failure instead of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public LinkTest, public ::testing::WithParamInterface<LoadCase> {};

// The wanted settings are listed by position: port, baud, data size, stop bit, parity, flow,
// RxCRLF, TxCRLF. Without a file, {0, 3, 1, 0, 0, 0, 0, 1} therefore means baud index 3, data size
// index 1 and TxCRLF 1, with the rest 0.
TEST_P(LoadTest, ReadsEachKeyWithItsDefault) {
  const auto& c = GetParam();
  if (c.ini) WriteIni(c.ini);
  EXPECT_TRUE(SameSettings(ReadComSettings(settings), c.want));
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

TEST_F(LinkTest, TheEightKeysAreWrittenAsNumbersAndReadBack) {
  // The values differ from the defaults wherever a lost key could hide behind one, apart from
  // DATASIZE and RxCRLF, which the text search below covers; -1 checks that the sign survives.
  const ComSettings saved{1, 7, 0, 1, 2, 1, 0, -1};
  WriteComSettings(settings, saved);
  const std::string ini = Ini();
  // A number that is not negative has a space where the minus sign would stand, so the text is
  // "COMPORT= 1" but "TxCRLF=-1".
  for (const char* line : {"COMPORT= 1", "BAUDRATE= 7", "DATASIZE= 0", "STOPBIT= 1", "PARITY= 2",
                           "XFLOW= 1", "RxCRLF= 0", "TxCRLF=-1"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << " missing in\n" << ini;
  }
  EXPECT_TRUE(SameSettings(ReadComSettings(settings), saved));
}

// A new line takes the port as not open, so that a handle still held can be
// taken over at the next opening; it closes nothing.
TEST_F(LinkTest, SettingTheLineClosesNothing) {
  // Handle 3 is the one the scripted port gives out here. The link's own flag and the port's state
  // must part: the link says closed, the port still has 3 open.
  Open();
  link.SetLine(Request());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_TRUE(port.IsOpen(3));
}

// --- The bit rate of a baud index ---

TEST(BaudRateOf, TableThenRuleWhileItFits) {
  struct Case {
    int index;
    std::optional<uint32_t> rate;
  };
  // Most rates follow 600 * 2^index: index 3 gives 4800, index 12 gives 2457600 and index -1 gives
  // 300. Indexes 7 to 9 depart from it, and 10 and 11 have no rate although 614400 would fit.
  // Index 21 gives 1258291200; index 22 would give 2516582400, which is past the signed 32-bit
  // range, and index -40 would fall below 1.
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

struct LineCase {
  const char* name;
  ComSettings com;
  LineFrame want;  // from a port whose line was kReported
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Each field differs from the plain 8N1 frame without flow control, so a field the link left alone
// can be told from one it set.
constexpr LineFrame kReported{
    .rate = 19200, .data_bits = 7, .parity = 3, .stop_bits = 1, .xon_xoff = true};

// Starts from a copy of the reported frame, so a case names the fields it expects to change and
// the others are checked as kept.
LineFrame With(auto change) {
  LineFrame f = kReported;
  change(f);
  return f;
}

class LineTest : public LinkTest, public ::testing::WithParamInterface<LineCase> {};

// In the case of index 10 the settings are {0, 10, 0, 1, 2, 2, 0, 0}: data size index 0 gives 7
// bits, stop index 1 gives two stop bits (stored as 2) and parity becomes 2. Baud index 10 has no
// rate and flow 2 is neither on nor off, so 19200 and XON/XOFF stay as reported.
TEST_P(LineTest, ChangesOnlyWhatTheSettingsName) {
  const auto& c = GetParam();
  // Has to be in place before the opening, since the port's frame at that moment is what unnamed
  // fields keep.
  port.frame = kReported;
  Load();
  // Replaces the settings of the loaded line and keeps its device names.
  ChangeLine([&](LineRequest& l) { l.com = c.com; });
  ASSERT_EQ(link.OpenComPort(), -1);
  ASSERT_EQ(port.settings_asked.size(), 1u);
  EXPECT_EQ(port.frame, c.want);
  EXPECT_EQ(link.LineRate(), c.want.rate) << "the link times its line in the frame it has";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Settings, LineTest,
    ::testing::Values(
        LineCase{.name = "Default8N1At4800", .com = {0, 3, 1, 0, 0, 0, 0, 1}, .want = {.rate = 4800}},
        LineCase{.name = "Index6Is38400", .com = {0, 6, 1, 0, 0, 2, 0, 0}, .want = With([](LineFrame& f) { f.rate = 38400, f.data_bits = 8, f.parity = 0, f.stop_bits = 0; })},
        LineCase{.name = "Index7Is56000", .com = {0, 7, 1, 0, 0, 2, 0, 0}, .want = With([](LineFrame& f) { f.rate = 56000, f.data_bits = 8, f.parity = 0, f.stop_bits = 0; })},
        LineCase{.name = "Index10KeepsTheReportedRate", .com = {0, 10, 0, 1, 2, 2, 0, 0}, .want = With([](LineFrame& f) { f.data_bits = 7, f.parity = 2, f.stop_bits = 2; })},
        LineCase{.name = "Index11KeepsTheReportedRate", .com = {0, 11, 1, 0, 1, 2, 0, 0}, .want = With([](LineFrame& f) { f.data_bits = 8, f.parity = 1, f.stop_bits = 0; })},
        LineCase{.name = "OtherStopIndexKeepsStopBits", .com = {0, 4, 1, 5, 0, 2, 0, 0}, .want = With([](LineFrame& f) { f.rate = 9600, f.data_bits = 8, f.parity = 0; })},
        LineCase{.name = "Flow1SwitchesXonXoffOn", .com = {0, 4, 1, 0, 0, 1, 0, 0}, .want = With([](LineFrame& f) { f.rate = 9600, f.data_bits = 8, f.parity = 0, f.stop_bits = 0; f.xon_xoff = true; })},
        LineCase{.name = "Flow0SwitchesItOff", .com = {0, 4, 1, 0, 0, 0, 0, 0}, .want = {.rate = 9600}},
        LineCase{.name = "OtherFlowChangesNothing", .com = {0, 4, 1, 0, 0, 7, 0, 0}, .want = With([](LineFrame& f) { f.rate = 9600, f.data_bits = 8, f.parity = 0, f.stop_bits = 0; })}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LinkTest, OpeningAsksForTheQueuesAndTheWriteLimit) {
  Open();
  ASSERT_EQ(port.settings_asked.size(), 1u);
  const LineSettings& s = port.settings_asked[0];
  EXPECT_EQ(s.system_input_queue, 12800);
  EXPECT_EQ(s.system_output_queue, 1200);
  // The two limits add up over the length of a write: 20 bytes get 100 + 20 * 1 = 120 ms.
  EXPECT_EQ(s.write_limit_ms, 100);
  EXPECT_EQ(s.write_limit_per_byte_ms, 1);
  EXPECT_EQ(link.Handle(), 3);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_TRUE(op.messages.empty());
}

// The link stores nothing: the operator hears of every opening and keeps
// the handle where it likes.
TEST_F(LinkTest, EverySuccessfulOpeningIsToldToTheOperator) {
  // A handle number in the file must neither be used nor replaced by the openings that follow; the
  // file is compared as a whole at the end.
  WriteIni("[COM]\nhCommDev= 99\n");
  const std::string before = Ini();
  for (int handle : {3, 4, 12}) {
    port.next_handle = handle;
    Open();
    // Closing frees the device; if it stayed held, the next round's opening would fail.
    link.CloseComPort(link.Handle());
    ASSERT_FALSE(link.IsOpen());
  }
  EXPECT_EQ(op.ports_opened,
            (std::vector<std::pair<std::string, int>>{
                {DefaultComDevice(0), 3}, {DefaultComDevice(0), 4}, {DefaultComDevice(0), 12}}));
  EXPECT_EQ(Ini(), before);
}

TEST_F(LinkTest, OpeningAnOpenPortShowsTheMessageAndTouchesNothing) {
  Open();
  // The result is 0 although the port is open: it answers for this call, and the earlier opening
  // stays in effect. The count of opened devices shows that no second attempt reached the port.
  EXPECT_EQ(link.OpenComPort(), 0);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, kAlreadyOpen);
  EXPECT_EQ(op.messages[0].buttons, Buttons::Ok);
  EXPECT_EQ(port.opened_devices.size(), 1u);
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_TRUE(link.IsOpen());
}

// --- Devices ---

TEST_F(LinkTest, DeviceNamesFromTheFileOrTheDefaults) {
  Load();
  EXPECT_EQ(link.DeviceName(0), DefaultComDevice(0));
  EXPECT_EQ(link.DeviceName(1), DefaultComDevice(1));
  EXPECT_EQ(link.DeviceName(2), DefaultComDevice(2));
  EXPECT_EQ(link.DeviceName(3), "");
  EXPECT_EQ(link.DeviceName(-1), "");
  // The keys count from 1 and the indexes from 0, so COM3 names index 2. Spaces around the value
  // are dropped, the missing COM2 falls back to its default, and COM4 is not used because index 3
  // has no device.
  WriteIni("[COM]\nCOM1 = /dev/ttyACM0 \nCOM3=/dev/serial/by-id/x\nCOM4=/dev/ttyS9\n");
  Load();
  EXPECT_EQ(link.DeviceName(0), "/dev/ttyACM0");
  EXPECT_EQ(link.DeviceName(1), DefaultComDevice(1));
  EXPECT_EQ(link.DeviceName(2), "/dev/serial/by-id/x");
  EXPECT_EQ(link.DeviceName(3), "");
  const std::string before = Ini();
  Open();
  EXPECT_EQ(port.opened_devices, std::vector<std::string>{"/dev/ttyACM0"});
  EXPECT_EQ(link.LastDevice(), "/dev/ttyACM0");
  const std::string after = Ini();
  // Compares the part that was there before, so text added at the end would pass but a changed
  // device key would not.
  EXPECT_EQ(after.substr(0, before.size()), before) << "the device keys are never written";
}

TEST_F(LinkTest, OverrideNamesTheDeviceForEveryIndex) {
  // Index 3 names no device by itself, so it shows that the override is taken before the index is
  // looked up.
  for (int16_t index : {0, 2, 3}) {
    ChangeLine([&](LineRequest& l) {
      l.device_override = "/dev/pts/7";
      l.com.ComPortIndex = index;
    });
    ASSERT_EQ(link.OpenComPort(), -1) << index;
    EXPECT_EQ(port.opened_devices.back(), "/dev/pts/7");
    link.CloseComPort(link.Handle());
  }
}

TEST_F(LinkTest, AFailedAttemptKeepsTheSystemsReason) {
  port.fail_opens = 1;
  port.open_failure_reason = "Permission denied";
  op.answers = {Answer::No};
  Load();
  ChangeLine([](LineRequest& l) { l.com.ComPortIndex = 1; });
  std::vector<std::string> seen;
  // Reads the reason while the dialog is up, because the successful attempt after it clears the
  // text. The hook changes no settings, so the same port is tried again.
  op.on_settings_dialog = [&](ComSettings&, int16_t&) { seen.push_back(link.LastOpenError()); };
  ASSERT_EQ(link.OpenComPort(), -1);
  EXPECT_EQ(seen, std::vector<std::string>{"Permission denied"});
  EXPECT_EQ(link.LastDevice(), DefaultComDevice(1));
  EXPECT_EQ(link.LastOpenError(), "") << "cleared by the successful attempt";
}

// --- The force question and the dialog ---

struct RetryCase {
  const char* name;
  // Attempts refused before one succeeds; ScriptedPort::kAlways refuses them all.
  int fail_opens;
  std::vector<Answer> answers;
  int16_t dialog_port;  // the port the dialog's OK picks; -1: Cancel
  // What OpenComPort returns: -1 when the port is open, 0 when it gave up.
  int32_t result;
  std::vector<std::string> devices_tried;
  int questions;
  int dialogs;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryTest : public LinkTest, public ::testing::WithParamInterface<RetryCase> {};

// A failed attempt brings the force question. No leads to the dialog and another attempt, with the
// chosen port after OK or the same one after Cancel; Yes with no held handle ends with 0. In the
// case NoThenOk, port 0 fails, the dialog picks port 2 and that opens: two devices, one question,
// one dialog.
TEST_P(RetryTest, AsksAfterEveryFailedAttempt) {
  const auto& c = GetParam();
  // Ignore to a failed send silences the sends until the dialog's OK.
  Open();
  port.fail_writes = 1;
  op.answers = {Answer::Ignore};
  const std::array<uint8_t, 1> one{0};
  link.SendBytes(one, 1);
  ASSERT_TRUE(link.SendErrorsIgnored());
  // The preparation left its own records and answers; they go, so the counts below belong to the
  // retries alone.
  port.opened_devices.clear();
  op.messages.clear();
  op.answers.assign(c.answers.begin(), c.answers.end());
  // Held by this run no longer: a Yes cannot take it over.
  link.Close();
  // The close just made is not part of the case, and the last check expects no close attempt.
  port.close_attempts.clear();
  port.fail_opens = c.fail_opens;
  // Without a hook the scripted dialog acts as Cancel and leaves the settings as they were.
  if (c.dialog_port >= 0) {
    // The choice is made on a copy and handed over by AcceptSettings together with the ignore
    // flag, which is how OK also ends the silence about failed sends.
    op.on_settings_dialog = [&](ComSettings& s, int16_t& ignored) {
      ComSettings chosen = s;
      chosen.ComPortIndex = c.dialog_port;
      AcceptSettings(s, ignored, chosen);
    };
  }
  Load();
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
  // Ignoring ends only if OK was given, which takes both a port to pick and a dialog that was
  // shown. After Cancel, or a Yes without a dialog, it stays on.
  EXPECT_EQ(link.SendErrorsIgnored(), !(c.dialog_port >= 0 && c.dialogs > 0));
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
  // Each No brings a dialog and another attempt, and Yes ends the loop because no handle is held:
  // three questions, two dialogs.
  op.answers = {Answer::No, Answer::No, Answer::Yes};
  Load();
  EXPECT_EQ(link.OpenComPort(), 0);
  EXPECT_EQ(op.messages.size(), 3u);
  EXPECT_EQ(op.dialog_showings.size(), 2u);
  EXPECT_TRUE(port.opened_devices.empty()) << "index 3 names no device";
  EXPECT_EQ(link.LastDevice(), "");
  // The link supplies a reason itself here, since no attempt got as far as the port.
  EXPECT_FALSE(link.LastOpenError().empty());
}

TEST_F(LinkTest, YesWithANumberFromAnEarlierRunFailsWithoutClosing) {
  // 3 is also the number the scripted port would give out, so a link that trusted the file would
  // pass for one holding the handle.
  WriteIni("[COM]\nhCommDev= 3\n");
  port.fail_opens = ScriptedPort::kAlways;  // another program holds the port
  op.answers = {Answer::Yes};
  Load();
  EXPECT_EQ(link.OpenComPort(), 0);
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_TRUE(port.settings_asked.empty()) << "nothing is set up";
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(LinkTest, YesTakesOverTheHandleAFailedCloseLeftHeld) {
  Open();
  // One failed close is enough: the link reports it and goes on holding handle 3, which the second
  // half of the test depends on.
  port.fail_closes = 1;
  link.CloseComPort(link.Handle());
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, kCloseFailed);
  EXPECT_EQ(op.messages[0].icon, Icon::Exclamation);
  EXPECT_TRUE(link.IsOpen());

  // The next write: the link takes the port as closed while it still holds it.
  Load();
  // Index 5 is 19200 and the first opening used the default 4800, so the rate shows whether the
  // held line was really set up anew.
  ChangeLine([](LineRequest& l) { l.com.BaudIndex = 5; });
  op.answers = {Answer::Yes};
  // Handle 3 still occupies the device, so the new attempt is refused; Yes then goes on with that
  // handle instead of a new one.
  EXPECT_EQ(link.OpenComPort(), -1);
  EXPECT_EQ(link.Handle(), 3);
  EXPECT_EQ(port.opened_devices.size(), 2u) << "the attempt failed: the port is taken";
  ASSERT_EQ(port.settings_asked.size(), 2u) << "the held line is set up again";
  EXPECT_EQ(port.frame.rate, 19200u);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(op.ports_opened.size(), 1u) << "nothing new was opened";
}

TEST_F(LinkTest, ASuccessfulCloseForgetsTheHeldHandle) {
  Open();
  link.CloseComPort(link.Handle());
  // With every opening refused, Yes could succeed only through a remembered handle, so the result
  // 0 shows that the close cleared it.
  port.fail_opens = ScriptedPort::kAlways;
  op.answers = {Answer::Yes};
  Load();
  EXPECT_EQ(link.OpenComPort(), 0) << "handle 3 was opened by this link, but it was closed";
}

TEST_F(LinkTest, ARejectedStateClosesTheHandleQuietly) {
  // The device opens, but its line settings are refused. The link must then give the handle back,
  // or the device would stay taken with nobody using it.
  port.fail_set_states = 1;
  Load();
  EXPECT_EQ(link.OpenComPort(), 0);
  EXPECT_EQ(port.closed_handles, std::vector<int>{3});
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(op.messages.empty()) << "the write sequence shows its own message";
  // The operator hears of a port after its line is set up, so this opening goes unreported.
  EXPECT_TRUE(op.ports_opened.empty());

  // The closed handle cannot be taken over by force later.
  port.fail_opens = ScriptedPort::kAlways;
  // Yes has to fail here as after an ordinary close: handle 3 no longer belongs to the link.
  op.answers = {Answer::Yes};
  EXPECT_EQ(link.OpenComPort(), 0);
}

TEST_F(LinkTest, AFailedQueueSetupEndsTheProgram) {
  port.fail_setup_queues = true;
  Load();
  // The exception is caught by hand so that its reason can be checked along with its type.
  try {
    link.OpenComPort();
    FAIL() << "the program should have ended";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.reason, EndReason::PortSetupFailed);
  }
  // The reason reaches the operator as well as the caller, and both must agree.
  EXPECT_EQ(op.ended, std::vector<EndReason>{EndReason::PortSetupFailed});
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text, kSetupFailed);
  EXPECT_EQ(op.messages[0].buttons, Buttons::Ok);
  EXPECT_EQ(port.OpenHandleCount(), 0) << "the port closed the device again";
  EXPECT_TRUE(port.settings_asked.empty()) << "no line settings were tried";
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(LinkTest, CloseWhileTheFlagSaysClosedDoesNothing) {
  Open();
  Load();  // taken as closed, handle still valid
  // Closing goes by the link's open flag and not by whether a handle is valid. After the reload
  // the flag says closed, so the call makes no attempt and shows no message, and the port keeps
  // handle 3 open.
  link.CloseComPort(link.Handle());
  EXPECT_TRUE(port.close_attempts.empty());
  EXPECT_TRUE(port.IsOpen(3));
  EXPECT_TRUE(op.messages.empty());
}

}  // namespace
}  // namespace kakikomi::testing
