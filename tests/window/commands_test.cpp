// The Flash window's commands with no board: start-up from the settings
// file, the CPU menu's choices and what a write is handed, the File
// command, the reminder and Write0, End and the close box during a write,
// the termination signals, and what the write's reports put on the view.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/flash_logic.h"
#include "app/logic/window_operator.h"
#include "flashwrite/outcomes.h"
#include "recording_view.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window {
namespace {

using testing::RecordingView;
using testing::ScriptedDialogs;
using testing::ShownBox;

const char kReminder[] = "ブート・モードにしてリセット・スタートしてください。";
const char kStopQuestion[] = "書込み中です。中断しますか？";
const char kResetAndWriteAgain[] =
    "書込みを中断しました。ボードをブート・モードでリセットし、もう一度書き込んでください。";

// A window on a settings file of its own, as the program opens it.
struct Window {
  explicit Window(const std::string& ini_text = {}) {
    if (!ini_text.empty()) folder.Write("Mon0.ini", ini_text);
    Open();
  }
  void Open() {
    view = std::make_unique<RecordingView>();
    logic = std::make_unique<FlashLogic>(*view, settings, dialogs);
    view->Attach(logic.get());
    logic->Load();
  }
  std::string Ini() const { return test::ReadFile(IniPathFor(folder.path())); }
  bool IniExists() const { return std::filesystem::exists(IniPathFor(folder.path())); }

  test::TempDir folder{"window-commands"};
  Settings settings{IniPathFor(folder.path())};
  ScriptedDialogs dialogs;
  std::unique_ptr<RecordingView> view;
  std::unique_ptr<FlashLogic> logic;
};

std::array<bool, 4> Only(int index) {
  std::array<bool, 4> checks{};
  checks[static_cast<std::size_t>(index)] = true;
  return checks;
}

// What a wait of the write does with the window's stop: ends the write once
// it is asked for.
void AWait(FlashLogic& logic) {
  if (logic.Stop().Requested()) throw ProgramEnded(EndReason::Stopped);
}

// A write stand-in on the window's thread: the body acts as the user would
// between the write's waits (the worker thread is tested with whole writes).
class StandInRunner : public WriteRunner {
 public:
  std::function<void(Chip)> body = [](Chip) {};
  // Runs as the file is loaded, before the reminder.
  std::function<void()> on_ready;
  struct Choice {
    Chip chip;
    bool fast, verify;
  };
  std::vector<Choice> readied;
  int starts = 0;
  bool Ready(Chip chip, bool fast, bool verify) override {
    readied.push_back({chip, fast, verify});
    if (on_ready) on_ready();
    return true;
  }
  void Start(std::function<void(std::optional<EndReason>)> ended) override {
    ++starts;
    try {
      body(readied.back().chip);
    } catch (const ProgramEnded& e) {
      ended(e.reason);
      return;
    }
    ended(std::nullopt);
  }
};

// Start-up takes CPUName as an unsigned byte; outside 0..3 it is the first
// chip.
TEST(Commands, StartUpTakesTheStoredChip) {
  const struct {
    const char* line;
    int index;
  } cases[] = {{"CPUName= 3", 3}, {"CPUName=2", 2},   {"CPUName= 4", 0},
               {"CPUName=-1", 0}, {"CPUName= 99", 0}, {"CPUName= 259", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Window w(std::string("[CPU]\n") + c.line + "\n");
    EXPECT_EQ(w.logic->CpuIndex, c.index);
    EXPECT_EQ(w.view->cpu_checked, Only(c.index));
    EXPECT_EQ(w.view->text3_1, kChips[static_cast<std::size_t>(c.index)].name);
  }
}

// Reading alone makes no settings file; each menu choice is stored at once,
// in the file's own form, and only the value chosen.
TEST(Commands, TheMenusChoicesAreStoredAtOnceAndNothingBefore) {
  {
    Window w;
    EXPECT_EQ(w.view->text1, "???");
    EXPECT_FALSE(w.IniExists());
    w.logic->OnCpuMenu(1);
    EXPECT_EQ(w.Ini(), "[CPU]\nCPUName= 1\n");
    // Choosing the checked item again keeps exactly one check mark.
    w.logic->OnCpuMenu(1);
    EXPECT_EQ(w.view->cpu_checked, Only(1));
    w.Open();
    EXPECT_EQ(w.logic->CpuIndex, 1);
    EXPECT_EQ(w.view->cpu_checked, Only(1));
    EXPECT_EQ(w.view->scale_end, "512kB");
  }
  {
    Window w;
    EXPECT_FALSE(w.view->fast_checked);
    w.logic->OnFastWrite(true);
    EXPECT_TRUE(w.logic->FastWrite);
    EXPECT_EQ(w.Ini(), "[Write]\nFast= 1\n");
    EXPECT_EQ(w.view->cpu_checked, Only(0)) << "the chip's check marks are not touched";
    w.Open();
    EXPECT_TRUE(w.view->fast_checked);
    w.logic->OnFastWrite(false);
    EXPECT_EQ(w.Ini(), "[Write]\nFast= 0\n");
    w.Open();
    EXPECT_FALSE(w.view->fast_checked);
  }
  {
    Window w;
    EXPECT_TRUE(w.view->verify_checked);  // absent: on
    w.logic->OnVerifyWrite(false);
    EXPECT_FALSE(w.logic->VerifyWrite);
    EXPECT_EQ(w.Ini(), "[Write]\nVerify= 0\n");
    EXPECT_FALSE(w.view->fast_checked);
    w.Open();
    EXPECT_FALSE(w.view->verify_checked);
    w.logic->OnVerifyWrite(true);
    EXPECT_EQ(w.Ini(), "[Write]\nVerify= 1\n");
    w.Open();
    EXPECT_TRUE(w.view->verify_checked);
  }
}

// The write is handed the menu's choices as they stand when 書込み is
// chosen.
TEST(Commands, TheWriteIsHandedTheMenusChoicesAsTheyStand) {
  Window w;
  StandInRunner runner;
  w.logic->SetWriteRunner(&runner);
  w.logic->OnWrite();
  w.logic->OnVerifyWrite(false);
  w.logic->OnWrite();
  w.logic->OnFastWrite(true);
  w.logic->OnCpuMenu(2);
  w.logic->OnWrite();
  ASSERT_EQ(runner.readied.size(), 3u);
  const struct {
    Chip chip;
    bool fast, verify;
  } want[] = {
      {Chip::H8_3048F, false, true}, {Chip::H8_3048F, false, false}, {Chip::H8_3067F, true, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runner.readied[i].chip, want[i].chip) << i;
    EXPECT_EQ(runner.readied[i].fast, want[i].fast) << i;
    EXPECT_EQ(runner.readied[i].verify, want[i].verify) << i;
  }
}

// The File command starts from the file the window has; Cancel changes
// nothing, a choice is shown, stored and beeped.
TEST(Commands, TheFileDialogStartsFromTheWindowsFile) {
  Window w("[File]\nFLASHFileName=/work/old.mot\n");
  w.dialogs.files.push_back(std::nullopt);  // Cancel
  w.logic->OnFile();
  ASSERT_EQ(w.dialogs.file_requests.size(), 1u);
  EXPECT_EQ(w.dialogs.file_requests[0].first, "ＲＯＭ用ソースファイル名");
  EXPECT_EQ(w.dialogs.file_requests[0].second, "/work/old.mot");
  EXPECT_EQ(w.dialogs.beeps, 0);
  EXPECT_EQ(w.view->text1, "/work/old.mot");
  EXPECT_EQ(w.Ini(), "[File]\nFLASHFileName=/work/old.mot\n");

  w.dialogs.files.push_back(std::string("/home/user/src/a.mot"));
  w.logic->OnFile();
  EXPECT_EQ(w.dialogs.beeps, 1);
  EXPECT_EQ(w.view->text1, "/home/user/src/a.mot");
  EXPECT_EQ(w.logic->FlashFileName, "/home/user/src/a.mot");
  EXPECT_EQ(w.settings.ReadIniString("File", "FLASHFileName"), "/home/user/src/a.mot");
  w.dialogs.files.push_back(std::nullopt);
  w.logic->OnFile();
  EXPECT_EQ(w.dialogs.file_requests.at(2).second, "/home/user/src/a.mot");
}

// One reminder per write, before it starts; Write0 and 消去 are off until
// it has returned. The menu stays live: a chip chosen meanwhile is stored
// for the next write, and the running write keeps its bar.
TEST(Commands, TheReminderComesFirstAndWrite0WaitsForTheWritesEnd) {
  Window w;
  w.logic->OnCpuMenu(2);
  bool enabled_at_reminder = false;
  w.dialogs.on_box = [&](const ShownBox&) { enabled_at_reminder = w.view->write_enabled; };
  StandInRunner runner;
  std::vector<Chip> ran;
  bool bar_kept = false;
  std::vector<std::size_t> lines_at_start;
  runner.body = [&](Chip chip) {
    ran.push_back(chip);
    lines_at_start.push_back(w.view->bar.size());
    EXPECT_EQ(w.dialogs.boxes.size(), ran.size());
    EXPECT_EQ(w.dialogs.boxes.back().text, kReminder);
    EXPECT_FALSE(w.view->write_enabled);
    EXPECT_FALSE(w.view->erase_enabled);
    w.view->DrawBarLine(100, kSentColour);
    w.logic->OnCpuMenu(3);
    EXPECT_EQ(w.settings.ReadIniInt("CPU", "CPUName", 0), 3);
    EXPECT_EQ(w.view->text3_1, "H8/3069F");
    bar_kept = !w.view->bar.empty();
    EXPECT_FALSE(w.view->write_enabled);
  };
  w.logic->SetWriteRunner(&runner);
  w.logic->OnWrite();
  EXPECT_TRUE(enabled_at_reminder);
  EXPECT_TRUE(bar_kept);
  EXPECT_EQ(ran, (std::vector<Chip>{Chip::H8_3067F}));
  EXPECT_TRUE(w.view->write_enabled);
  EXPECT_TRUE(w.view->erase_enabled);
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.dialogs.boxes[0].buttons, Buttons::Ok);
  w.logic->OnWrite();
  EXPECT_EQ(ran, (std::vector<Chip>{Chip::H8_3067F, Chip::H8_3069F}));
  // The next write starts on an empty bar.
  EXPECT_EQ(lines_at_start, (std::vector<std::size_t>{0, 0}));
}

// End and the close box when idle close the window; during a write they
// ask first, Enter answering No. No lets the write go on to its end with
// the window open; Yes stops it at its next wait and says the board must
// be written again.
TEST(Commands, EndDuringAWriteAsksFirstAndStopsOnlyOnYes) {
  const struct {
    const char* name;
    void (*end)(Window&);
  } ends[] = {{"End", [](Window& w) { w.logic->OnCancel(); }},
              {"close box", [](Window& w) { w.view->Close(); }}};
  for (const auto& e : ends) {
    {
      Window idle;
      e.end(idle);
      EXPECT_TRUE(idle.view->closed) << e.name;
    }
    for (const Answer answer : {Answer::No, Answer::Yes}) {
      SCOPED_TRACE(std::string(e.name) + (answer == Answer::Yes ? ", Yes" : ", No"));
      Window w;
      StandInRunner runner;
      int stops = 0;
      bool open_in_write = false, returned = false;
      runner.body = [&](Chip) {
        AWait(*w.logic);  // nothing asked yet: goes on
        w.dialogs.answers.push_back(answer);
        e.end(w);
        open_in_write = !w.view->closed;
        try {
          AWait(*w.logic);
          AWait(*w.logic);
        } catch (const ProgramEnded& ended) {
          EXPECT_EQ(ended.reason, EndReason::Stopped);
          ++stops;
          throw;
        }
        returned = true;
      };
      w.logic->SetWriteRunner(&runner);
      w.logic->OnWrite();
      EXPECT_TRUE(open_in_write);
      EXPECT_TRUE(w.dialogs.answers.empty()) << "the end was not asked about";
      ASSERT_GE(w.dialogs.boxes.size(), 2u);
      EXPECT_EQ(w.dialogs.boxes[1].text, kStopQuestion);
      EXPECT_EQ(w.dialogs.boxes[1].buttons, Buttons::YesNo);
      EXPECT_EQ(w.dialogs.boxes[1].by_enter, Answer::No);
      if (answer == Answer::No) {
        EXPECT_TRUE(returned);
        EXPECT_EQ(stops, 0);
        EXPECT_FALSE(w.view->closed);
        EXPECT_TRUE(w.view->write_enabled);
        EXPECT_EQ(w.dialogs.boxes.size(), 2u);
      } else {
        EXPECT_FALSE(returned);
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(w.view->closed);
        ASSERT_EQ(w.dialogs.boxes.size(), 3u);
        EXPECT_EQ(w.dialogs.boxes[2].text, kResetAndWriteAgain);
      }
    }
  }
}

// A close that comes after the write's last wait closes the window once the
// write returns; the write came to its end, so nothing is half written.
TEST(Commands, ACloseAfterTheLastWaitClosesOnceTheWriteReturns) {
  Window w;
  StandInRunner runner;
  runner.body = [&](Chip) { w.view->Close(); };
  w.logic->SetWriteRunner(&runner);
  w.dialogs.answers.push_back(Answer::Yes);
  w.logic->OnWrite();
  EXPECT_TRUE(w.view->closed);
  ASSERT_EQ(w.dialogs.boxes.size(), 2u);
  EXPECT_EQ(w.dialogs.boxes[1].text, kStopQuestion);
}

// A write that ends the program leaves Write0 off and hands a failure
// status to the program.
TEST(Commands, AFatalEndLeavesWrite0OffAndEndsTheProgram) {
  Window w;
  std::vector<int> statuses;
  w.logic->SetFatalEnd([&](int status) { statuses.push_back(status); });
  StandInRunner runner;
  runner.body = [](Chip) { throw ProgramEnded(EndReason::SendAborted); };
  w.logic->SetWriteRunner(&runner);
  w.logic->OnWrite();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_NE(statuses[0], 0);
  EXPECT_FALSE(w.view->write_enabled);
  EXPECT_FALSE(w.view->closed);
}

// A termination signal has nobody to answer. When idle it closes the window
// as the close box does, with no status of its own; during a write it stops
// it unasked; before the write has started (while the file loads, or with
// the reminder up) the write never starts. Either way the status is
// 128 + the signal.
TEST(Commands, ATerminationSignalEndsTheWindowWithoutAsking) {
  {
    Window idle;
    idle.logic->EndBySignal(SIGTERM);
    EXPECT_TRUE(idle.view->closed);
    EXPECT_EQ(idle.logic->SignalExitStatus(), std::nullopt);
  }
  {
    Window w;
    StandInRunner runner;
    bool stopped = false;
    runner.body = [&](Chip) {
      w.logic->EndBySignal(SIGTERM);
      EXPECT_FALSE(w.view->closed) << "the window waits for the write to stop";
      try {
        AWait(*w.logic);
      } catch (const ProgramEnded&) {
        stopped = true;
        throw;
      }
    };
    w.logic->SetWriteRunner(&runner);
    w.logic->OnWrite();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(w.view->closed);
    EXPECT_EQ(w.logic->SignalExitStatus(), 128 + SIGTERM);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u) << "asked or told after the signal";
  }
  const struct {
    const char* when;
    int signal;
    bool in_load;  // else at the reminder
  } cases[] = {{"the load, SIGINT", SIGINT, true},
               {"the reminder, SIGTERM", SIGTERM, false},
               {"the reminder, SIGHUP", SIGHUP, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Window w;
    StandInRunner runner;
    if (c.in_load) {
      runner.on_ready = [&] { w.logic->EndBySignal(c.signal); };
    } else {
      w.dialogs.on_box = [&](const ShownBox& box) {
        if (box.text == kReminder) w.logic->EndBySignal(c.signal);
      };
    }
    w.logic->SetWriteRunner(&runner);
    w.logic->OnWrite();
    EXPECT_EQ(runner.starts, 0) << "the write started after the signal";
    EXPECT_TRUE(w.view->closed);
    EXPECT_FALSE(w.logic->Writing());
    EXPECT_EQ(w.logic->SignalExitStatus(), 128 + c.signal);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, kReminder);
  }
}

// What the write reports, on the window's controls and boxes, called on the
// window's thread.
TEST(Commands, TheOperatorFillsTheView) {
  Window w;
  WindowOperator op(*w.logic, w.settings);
  w.view->text1 = "/tmp/書込み.mot";
  EXPECT_EQ(w.logic->TakeText1AsFlashFile(), "/tmp/書込み.mot");
  EXPECT_EQ(w.logic->FlashFileName, "/tmp/書込み.mot");
  op.TimerRead(12345);
  EXPECT_EQ(w.view->text2, "12345");
  const uint8_t reply[] = {0x01, 0x41};
  // The reply's lines as the board sent them; each view breaks them as its
  // control does.
  op.InquiryReplied(reply, "1 41 \r\n. A ");
  EXPECT_EQ(w.view->text2, "1 41 \r\n. A ");
  op.TransferTimed(678);
  EXPECT_EQ(w.view->text2, "678");
  // The read-back's progress keeps one line under the others.
  op.VerifyRead(256, 512, "照合中 256 / 512 バイト");
  op.VerifyRead(512, 512, "照合中 512 / 512 バイト");
  EXPECT_EQ(w.view->text2, "678\n照合中 512 / 512 バイト");
  // What the check found takes the progress line's place.
  op.Verified(Verify::Read, 0x1234, "照合しました");
  EXPECT_EQ(w.view->text2, "678\n照合しました");
  op.ClockMeasured(20);
  EXPECT_EQ(w.view->text3_0, "20");
  op.Busy(true);
  EXPECT_TRUE(w.view->busy);
  op.Busy(false);
  EXPECT_FALSE(w.view->busy);
  w.dialogs.answers.push_back(Answer::Retry);
  EXPECT_EQ(op.Ask(Question::SendFailed, "送信エラー"), Answer::Retry);
  EXPECT_EQ(w.dialogs.boxes.back().buttons, Buttons::AbortRetryIgnore);
  op.Tell(Notice::PortOpenFailed, "通信ポートのオープンに失敗しました。");
  EXPECT_EQ(w.dialogs.boxes.back().icon, Icon::Exclamation);
  const WriteResult r = ResultOf(Chip::H8_3048F, Step::Success);
  op.Outcome(r);
  EXPECT_EQ(w.dialogs.boxes.back().text, "書き込みが成功しました。");
  EXPECT_EQ(w.dialogs.boxes.back().buttons, Buttons::Ok);
  EXPECT_EQ(w.dialogs.boxes.back().detail, "");
}

// 設定(&S)'s RS232の設定, with no write: OK stores [COM] and the device
// chosen for the port; Cancel stores nothing. The system's ports are
// offered by-id names first, each with who holds it.
TEST(Commands, SerialSettingsFromTheMenuStoreComAndTheDeviceChosen) {
  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
  SerialDevice usb0;
  usb0.device = "/dev/ttyUSB0";
  usb0.by_id = {by_id};
  usb0.holders = {{4242, "minicom"}};
  SerialDevice acm0;
  acm0.device = "/dev/ttyACM0";
  const std::vector<SerialDevice> present{usb0, acm0};
  const struct {
    const char* name;
    int port, baud;
    const char* device;  // the item picked by its name; nullptr: none
    const char* typed;   // typed for the port instead; nullptr: nothing
    bool ok;
    const char* expected;  // Mon0.ini afterwards
  } cases[] = {
      {"COM3 on its by-id name", 2, 9, by_id.c_str(), nullptr, true,
       "[COM]\nCOMPORT= 2\nBAUDRATE= 9\nDATASIZE= 1\nSTOPBIT= 0\nPARITY= 0\nXFLOW= 0\n"
       "RxCRLF= 0\nTxCRLF= 0\nCOM3=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n"},
      // From the menu the port need not change: the rate alone is stored.
      {"the same port, another rate", 0, 5, nullptr, nullptr, true,
       "[COM]\nCOMPORT= 0\nBAUDRATE= 5\nDATASIZE= 1\nSTOPBIT= 0\nPARITY= 0\nXFLOW= 0\n"
       "RxCRLF= 0\nTxCRLF= 0\n"},
      {"a device typed for COM1", 0, 3, nullptr, " /dev/ttyUSB9 ", true,
       "[COM]\nCOMPORT= 0\nBAUDRATE= 3\nDATASIZE= 1\nSTOPBIT= 0\nPARITY= 0\nXFLOW= 0\n"
       "RxCRLF= 0\nTxCRLF= 0\nCOM1=/dev/ttyUSB9\n"},
      {"cancel", 2, 9, "/dev/ttyACM0", nullptr, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    std::array<std::string, 3> asked_for;
    w.logic->SetPortLister([&](const std::array<std::string, 3>& com) {
      asked_for = com;
      return present;
    });
    std::vector<std::string> items;
    w.dialogs.serial_scripts.push_back([&](Rsset32Model& m) {
      for (const DeviceItem& item : m.DeviceItems()) items.push_back(item.text);
      EXPECT_EQ(m.DeviceOf(0), DefaultComDevice(0));
      std::array<int, 6> chosen{};
      for (int i = 0; i < 6; ++i) chosen[static_cast<std::size_t>(i)] = m.Selected(i);
      chosen[4] = c.port;
      chosen[0] = c.baud;
      if (c.device != nullptr) {
        for (const DeviceItem& item : m.DeviceItems()) {
          if (item.name == c.device) m.SetDevice(c.port, item.text);
        }
        EXPECT_EQ(m.DeviceOf(c.port), c.device);
      }
      if (c.typed != nullptr) m.SetDevice(c.port, c.typed);
      if (c.ok) {
        EXPECT_TRUE(m.Ok(chosen));
      }
    });
    w.logic->OnSerialSettings();
    EXPECT_EQ(asked_for[0], DefaultComDevice(0));
    EXPECT_EQ(items, (std::vector<std::string>{by_id + "（pid 4242 (minicom) が使用中）",
                                               "/dev/ttyUSB0（pid 4242 (minicom) が使用中）",
                                               "/dev/ttyACM0"}));
    EXPECT_TRUE(w.dialogs.boxes.empty()) << "a box about the port number";
    EXPECT_EQ(w.Ini(), c.expected);
  }
}

}  // namespace
}  // namespace kakikomi::window
