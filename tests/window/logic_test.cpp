// The window's logic with no toolkit: each command of the Flash window and
// whole writes on the simulated board in virtual time, against a recording
// view and scripted dialogs.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

#include "app/logic/flash_logic.h"
#include "app/logic/program.h"
#include "app/logic/window_facts.h"
#include "app/logic/window_operator.h"
#include "app/logic/write_runner.h"
#include "bench.h"
#include "file_filter_cases.h"
#include "flashwrite/flash_writer.h"
#include "recording_view.h"
#include "serial/forwarding_port.h"
#include "serial/line_watch.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window {
namespace {

using testing::Bench;
using testing::kReminder;
using testing::kStopQuestion;
using testing::kSuccess;
using testing::RecordingView;
using testing::ScriptedDialogs;
using testing::ShownBox;

TEST(Logic, StartUpShowsTheStoredChipAndFileAndTheMenuStoresAtOnce) {
  test::TempDir folder("window-logic");
  Settings settings(IniPathFor(folder.path()));
  RecordingView view;
  ScriptedDialogs dialogs;
  FlashLogic logic(view, settings, dialogs);
  view.Attach(&logic);
  logic.Load();
  // No Mon0.ini yet.
  EXPECT_EQ(view.cpu_checked, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(view.text3_1, "H8/3048F");
  EXPECT_EQ(view.scale_middle, "64kB");
  EXPECT_EQ(view.scale_end, "128kB");
  EXPECT_EQ(view.text1, "???");
  EXPECT_TRUE(view.verify_checked);
  EXPECT_FALSE(view.fast_checked);

  struct Case {
    int index;
    const char* name;
    const char* middle;
    const char* end;
  } cases[] = {{1, "H8/3052F", "256kB", "512kB"},
               {2, "H8/3067F", "64kB", "128kB"},
               {3, "H8/3069F", "256kB", "512kB"},
               {0, "H8/3048F", "64kB", "128kB"}};
  for (const Case& c : cases) {
    view.bar.push_back({10, kSentColour});
    logic.OnCpuMenu(c.index);
    std::array<bool, 4> want{};
    want[static_cast<std::size_t>(c.index)] = true;
    EXPECT_EQ(view.cpu_checked, want) << c.name;
    EXPECT_EQ(view.text3_1, c.name);
    EXPECT_EQ(view.scale_middle, c.middle);
    EXPECT_EQ(view.scale_end, c.end);
    EXPECT_TRUE(view.bar.empty()) << "a chip chosen when idle clears the bar";
    EXPECT_EQ(settings.ReadIniInt("CPU", "CPUName", -1), c.index);
    // The next start restores it.
    RecordingView again;
    FlashLogic restarted(again, settings, dialogs);
    restarted.Load();
    EXPECT_EQ(again.text3_1, c.name);
  }
  logic.OnFastWrite(true);
  logic.OnVerifyWrite(false);
  EXPECT_TRUE(view.fast_checked);
  EXPECT_FALSE(view.verify_checked);
  RecordingView again;
  FlashLogic restarted(again, settings, dialogs);
  restarted.Load();
  EXPECT_TRUE(again.fast_checked);
  EXPECT_FALSE(again.verify_checked);
}

// The bar's scale names the middle and the end of each chip's flash.
TEST(Logic, TheScaleNamesTheMiddleAndTheEndOfTheFlash) {
  for (const ChipRow& row : kChips) {
    EXPECT_EQ(FactsOf(row.chip).scale_middle, std::to_string(row.flash_size / 2048) + "kB")
        << row.name;
  }
}

// Each block's line stands where the chip's bar puts it: every bar spans
// the same picture, 2048 blocks of the 3048F or 4096 of the others.
TEST(Logic, TheBarsLinesStandWhereTheirBlocksAre) {
  const struct {
    Chip chip;
    int block;
    float twips;
  } cases[] = {{Chip::H8_3048F, 0, 0.0f},        {Chip::H8_3048F, 1, 1.46f},
               {Chip::H8_3048F, 2047, 2988.62f}, {Chip::H8_3052F, 1, 0.73f},
               {Chip::H8_3052F, 1000, 730.0f},   {Chip::H8_3067F, 4095, 2989.35f},
               {Chip::H8_3069F, 4095, 2989.35f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(BarTwips(c.chip, c.block), c.twips, 0.01) << RowOf(c.chip).name << " " << c.block;
  }
  for (const ChipRow& row : kChips) {
    EXPECT_NEAR(BarTwips(row.chip, row.blocks), 2990.0, 1.0) << row.name;
  }
}

TEST(Logic, TheFileCommandKeepsTheWholePathOrNothing) {
  test::TempDir folder("window-logic");
  Settings settings(IniPathFor(folder.path()));
  RecordingView view;
  ScriptedDialogs dialogs;
  FlashLogic logic(view, settings, dialogs);
  logic.Load();
  dialogs.files.push_back(std::nullopt);  // Cancel
  logic.OnFile();
  EXPECT_EQ(dialogs.beeps, 0);
  EXPECT_EQ(view.text1, "???");
  EXPECT_EQ(settings.ReadIniString("File", "FLASHFileName"), "???");
  ASSERT_EQ(dialogs.file_filters.size(), 1u);
  EXPECT_EQ(dialogs.file_filters[0].front().name, "ｿｰｽ ﾌｧｲﾙ (*.mot)");
  EXPECT_EQ(dialogs.file_filters[0].back().name, "全て (*)");
  // A drive letter stays: dropping two characters would name another file.
  dialogs.files.push_back(std::string("D:\\src\\a.mot"));
  logic.OnFile();
  EXPECT_EQ(dialogs.beeps, 1);
  EXPECT_EQ(view.text1, "D:\\src\\a.mot");
  EXPECT_EQ(settings.ReadIniString("File", "FLASHFileName"), "D:\\src\\a.mot");
}

// The file dialog's entries, each listing the files of its format: *.mot
// first (and preselected), then the other names of S-records, Intel HEX,
// ELF, COFF and all files. Names are matched as a file dialog matches them,
// letter case aside.
TEST(Logic, TheFileDialogsEntriesMatchTheirFiles) {
  const std::vector<FileFilter>& entries = FlashFileFilters();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].name, "ｿｰｽ ﾌｧｲﾙ (*.mot)");
  EXPECT_EQ(entries[5].name, "全て (*)");
  auto listed = [](const FileFilter& entry, const char* name) {
    for (const std::string& pattern : entry.patterns) {
      if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0) return true;
    }
    return false;
  };
  for (const auto& c : testing::kFileFilterCases) {
    EXPECT_EQ(listed(entries[static_cast<std::size_t>(c.entry)], c.name), c.listed)
        << entries[static_cast<std::size_t>(c.entry)].name << " " << c.name;
  }
}

// A port that will not open: the force question and the notice after it
// name the device and the system's reason in Japanese, with what to do
// about it where there is something to do.
TEST(Logic, ThePortBoxesSayWhichDeviceFailedAndWhy) {
  const struct {
    const char* reason;
    const char* said;
    // A part of each box's detail; nullptr: no hint beyond the reason. The
    // question's No opens the serial settings; after its Yes the write
    // ends, so the notice tells how to reach them at the next write.
    const char* question_hint;
    const char* notice_hint;
  } cases[] = {
      {"Permission denied", "アクセスが許可されていません", "sudo usermod -aG dialout $USER",
       "sudo usermod -aG dialout $USER"},
      {"No such file or directory", "ファイルもデバイスもありません",
       "つながっていれば、「いいえ」で開く RS232の設定 で、別のポート",
       "設定(S) メニューの RS232の設定 で、別のポート"},
      {"Device or resource busy", "ほかのプログラムが使用中です",
       "ほかのプログラムがポートを使っています。", "ほかのプログラムがポートを使っています。"},
      {"Input/output error", "入出力エラーです", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Bench b(Chip::H8_3067F);
    b.port->fail_open = c.reason;
    b.dialogs.answers.push_back(Answer::Yes);  // force it: nothing to force
    b.PressWrite();
    ASSERT_EQ(b.dialogs.boxes.size(), 3u);
    const ShownBox& question = b.dialogs.boxes[1];
    const ShownBox& notice = b.dialogs.boxes[2];
    EXPECT_EQ(question.text, "設定のポートを開くことが出来ません。強制的に開きますか？");
    EXPECT_EQ(question.buttons, Buttons::YesNo);
    EXPECT_EQ(notice.text, "通信ポートのオープンに失敗しました。");
    EXPECT_EQ(notice.icon, Icon::Exclamation);
    for (const auto& [box, hint] :
         {std::pair{&question, c.question_hint}, std::pair{&notice, c.notice_hint}}) {
      const std::string& detail = box->detail;
      EXPECT_EQ(detail.rfind(std::string("/dev/ttyUSB0: ") + c.said, 0), 0u) << detail;
      if (hint != nullptr) {
        EXPECT_NE(detail.find(hint), std::string::npos) << detail;
      } else {
        EXPECT_EQ(detail.find('\n'), std::string::npos) << detail;
      }
    }
    // Write0 is live again: another port may be chosen and written to.
    EXPECT_TRUE(b.view.write_enabled);
    EXPECT_TRUE(b.fatal.empty());
  }
}

class WholeWrite : public ::testing::TestWithParam<Chip> {};

TEST_P(WholeWrite, TheReminderThenTheBarAndTheOutcomeWithWrite0DisabledMeanwhile) {
  Bench b(GetParam());
  if (GetParam() == Chip::H8_3069F) {
    b.settings->WriteIniString("CPU", "Clk69", " 2000");
    b.dialogs.answers.push_back(Answer::Yes);  // 20 MHz is right
  }
  bool disabled_during = false;
  b.dialogs.on_box = [&](const ShownBox& box) {
    if (box.text == kSuccess) disabled_during = !b.view.write_enabled && !b.view.erase_enabled;
  };
  b.PressWrite();
  ASSERT_FALSE(b.dialogs.boxes.empty());
  EXPECT_EQ(b.dialogs.boxes.front().text, kReminder);
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  EXPECT_TRUE(disabled_during);
  EXPECT_TRUE(b.view.write_enabled);
  EXPECT_TRUE(b.view.erase_enabled);
  EXPECT_FALSE(b.view.busy);
  const ChipRow& row = RowOf(GetParam());
  ASSERT_FALSE(b.view.bar.empty());
  // The lines stand a block apart from the left edge; the first block holds
  // data, so it is drawn as sent.
  EXPECT_FLOAT_EQ(b.view.bar[0].x_twips, 0);
  EXPECT_EQ(b.view.bar[0].colour, kSentColour);
  EXPECT_FLOAT_EQ(b.view.bar[1].x_twips, GetParam() == Chip::H8_3048F ? 1.46f : 0.73f);
  if (row.erased_blocks_left_out) {
    EXPECT_EQ(b.view.bar.size(), static_cast<std::size_t>(row.blocks));
    EXPECT_EQ(b.view.bar.back().colour, kLeftOutColour);
    EXPECT_NEAR(b.view.bar.back().x_twips, 2989.35, 0.01);
    EXPECT_NEAR(b.view.bar[1000].x_twips, 730.0, 0.01);
  }
  EXPECT_FALSE(b.view.rate.empty());
  b.ExpectFlashHoldsTheImage();
  // The file written is stored as the file last written.
  EXPECT_EQ(b.settings->ReadIniString("File", "FLASHFileName"), b.folder.path() + "/prog.mot");
}

INSTANTIATE_TEST_SUITE_P(EveryChip, WholeWrite,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F));

// End (or Esc, or the close box) during a write asks; only Yes stops it,
// the board is told to be reset, and the window closes once the port is
// closed. Left open, the question closes itself when the write ends,
// before the outcome's box.
TEST(Logic, TheStopQuestionDuringAWrite) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: left open
    bool stopped;
  } cases[] = {{"yes", Answer::Yes, true}, {"no", Answer::No, false}, {"left open", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3052F);
    b.wrapped->at_write = 200;
    b.wrapped->action = [&] { b.logic->OnCancel(); };
    // A question left open leaves the write going on.
    b.wrapped->hold = c.answer.has_value();
    std::optional<std::size_t> question;
    b.dialogs.on_box = [&](const ShownBox& box) {
      if (box.text != kStopQuestion) return;
      question = b.dialogs.boxes.size() - 1;
      if (c.answer) {
        b.dialogs.answers.push_back(*c.answer);
        return;
      }
      b.view.RunUntil([&] { return b.dialogs.Closed(*question); }, 20000);
    };
    b.PressWrite();
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(b.view.closed, c.stopped);
    EXPECT_EQ(b.result.success, !c.stopped);
    if (c.stopped) {
      EXPECT_EQ(
          b.dialogs.boxes.back().text,
          "書込みを中断しました。ボードをブート・モードでリセットし、もう一度書き込んでください。");
      EXPECT_LT(b.wrapped->writes, 400) << "the write went on";
    } else {
      EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess);
      EXPECT_TRUE(b.view.write_enabled);
    }
    if (!c.answer) {
      ASSERT_EQ(b.dialogs.closed_questions.size(), 1u) << "the question outlived its write";
      EXPECT_EQ(b.dialogs.closed_questions[0].second, *question + 1);
    }
    EXPECT_FALSE(b.port->is_open());
  }
}

// A termination signal during a write stops it with nobody asked, and the
// program's status is 128 + the signal.
TEST(Logic, ASignalDuringAWriteEndsItWithItsStatus) {
  Bench b(Chip::H8_3067F);
  b.wrapped->at_write = 100;
  b.wrapped->action = [&] { b.logic->EndBySignal(SIGTERM); };
  b.PressWrite();
  EXPECT_TRUE(b.view.closed);
  EXPECT_EQ(b.logic->SignalExitStatus(), 128 + SIGTERM);
  for (const auto& t : b.dialogs.Texts()) EXPECT_NE(t, kStopQuestion);
  EXPECT_FALSE(b.port->is_open());
  EXPECT_TRUE(b.fatal.empty());
}

TEST(Logic, TheEraseAsksFirstAndNoSendsNothing) {
  Bench b(Chip::H8_3052F);
  b.dialogs.answers.push_back(Answer::No);
  b.logic->OnErase();
  ASSERT_EQ(b.dialogs.boxes.size(), 1u);
  EXPECT_EQ(b.dialogs.boxes[0].text,
            "H8/3052F のフラッシュの全バイトを消去します。よろしいですか？");
  EXPECT_EQ(b.dialogs.boxes[0].by_enter, Answer::No);
  EXPECT_EQ(b.port->opens, 0);
  b.dialogs.answers.push_back(Answer::Yes);
  b.logic->OnErase();
  EXPECT_TRUE(b.view.RunUntil([&] { return !b.logic->Writing(); }));
  EXPECT_TRUE(b.result.success) << b.result.message;
  EXPECT_EQ(b.port->target().Flash().at(0), 0xFF);
}

// A file that does not load is told before the board is talked to, in the
// window's words, and the window stays for another try.
TEST(Logic, AFileThatCannotBeLoadedIsToldFirst) {
  Bench b(Chip::H8_3052F);
  b.view.text1 = b.folder.Write("bad.mot", "S10500100102E6\nS9030000FC\n");
  b.PressWrite();
  ASSERT_EQ(b.dialogs.boxes.size(), 1u);
  EXPECT_EQ(b.dialogs.boxes[0].text.rfind("Error at SetRomImage ", 0), 0u);
  EXPECT_EQ(b.dialogs.boxes[0].detail,
            "1 行目: レコードのチェックサムは 0xE6 ですが、そのバイトからは 0xE7 になります");
  EXPECT_EQ(b.port->opens, 0);
  EXPECT_TRUE(b.view.write_enabled);
}

// 設定(&S) → RS232の設定: OK stores [COM] and the device chosen.
TEST(Logic, TheSerialSettingsStoreComAndTheDeviceChosen) {
  Bench b(Chip::H8_3052F);
  SerialDevice usb;
  usb.device = "/dev/ttyUSB4";
  usb.by_id = {"/dev/serial/by-id/usb-X-if00"};
  b.ports = {usb};
  b.dialogs.serial_scripts.push_back([](Rsset32Model& m) {
    ASSERT_EQ(m.DeviceItems().size(), 2u);
    EXPECT_EQ(m.DeviceItems()[0].name, "/dev/serial/by-id/usb-X-if00");
    m.SetDevice(1, m.DeviceItems()[0].text);
    EXPECT_TRUE(m.Ok({9, 1, 0, 0, 1, 0}));
  });
  b.logic->OnSerialSettings();
  const ComSettings stored = ReadComSettings(*b.settings);
  EXPECT_EQ(stored.ComPortIndex, 1);
  EXPECT_EQ(stored.BaudIndex, 9);
  EXPECT_EQ(ComDeviceName(*b.settings, 1), "/dev/serial/by-id/usb-X-if00");
  EXPECT_EQ(b.settings->ReadIniString("COM", "COM1"), "???");
}

// VALUE SET for the 3069F's clock: the entry is taken, stored and used.
TEST(Logic, The3069FsClockFromValueSet) {
  Bench b(Chip::H8_3069F, 16.0);
  b.settings->WriteIniString("CPU", "Clk69", " 2000");
  b.dialogs.answers.push_back(Answer::No);  // 20 MHz is not right
  b.dialogs.value_scripts.push_back([](ValsetModel& m) {
    EXPECT_EQ(m.Labels()[0], "H8/3069Fのクロックを");
    EXPECT_EQ(m.Offered(), "20");
    m.Ok("16");
  });
  b.PressWrite();
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  EXPECT_EQ(b.settings->ReadIniInt("CPU", "Clk69", 0), 1600);
  b.ExpectFlashHoldsTheImage();
}

}  // namespace
}  // namespace kakikomi::window
