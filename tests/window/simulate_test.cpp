// A try with the simulated board, as the window's logic sets it up: the
// board's chip chosen and the demo program offered, the settings a copy of
// the stored ones, and writes on the board's link with the stand-in
// writers, the board reset before each.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/flash_logic.h"
#include "app/logic/program.h"
#include "bench.h"
#include "recording_view.h"
#include "settings/program_folder.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window {
namespace {

using testing::Bench;
using testing::RecordingView;
using testing::ScriptedDialogs;

TEST(Simulate, TheBoardRunsAtTheClockTheUserGaveTheChipsThatTakeOne) {
  test::TempDir folder("simulate-clock");
  Settings settings(IniPathFor(folder.path()));
  struct Case {
    Chip chip;
    const char* clk69;  // nullptr: none stored
    std::optional<double> mhz;
  } cases[] = {
      {Chip::H8_3069F, " 2000", 20.0},
      {Chip::H8_3069F, " 1000", 10.0},
      {Chip::H8_3069F, " 2500", 25.0},
      {Chip::H8_3069F, " 1843", 18.43},
      {Chip::H8_3069F, " 999", std::nullopt},
      {Chip::H8_3069F, " 2501", std::nullopt},
      // None stored: the 25 MHz the clock question then offers.
      {Chip::H8_3069F, nullptr, 25.0},
      {Chip::H8_3052F, " 1000", std::nullopt},
      {Chip::H8_3048F, " 2500", std::nullopt},
      {Chip::H8_3067F, " 1000", std::nullopt},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(IniPathFor(folder.path()));
    if (c.clk69 != nullptr) settings.WriteIniString("CPU", "Clk69", c.clk69);
    EXPECT_EQ(SimulatedBoardClock(c.chip, settings), c.mhz)
        << RowOf(c.chip).name << " " << (c.clk69 ? c.clk69 : "(none)");
  }
}

TEST(Simulate, ChoosesTheBoardsChipAndOffersTheDemoOnlyWhenNoFileWasChosen) {
  test::TempDir folder("simulate");
  Settings settings(IniPathFor(folder.path()));
  ScriptedDialogs dialogs;
  settings.WriteIniString("File", "FLASHFileName", "/home/user/mine.mot");
  {
    RecordingView view;
    FlashLogic window(view, settings, dialogs);
    window.Load();
    SetUpWindowForSimulation(window, Chip::H8_3067F);
    EXPECT_EQ(window.CpuIndex, 2);
    EXPECT_EQ(view.text1, "/home/user/mine.mot");
    EXPECT_EQ(window.FlashFileName, "/home/user/mine.mot");
  }
  settings.WriteIniString("File", "FLASHFileName", "???");
  RecordingView view;
  FlashLogic window(view, settings, dialogs);
  window.Load();
  SetUpWindowForSimulation(window, Chip::H8_3069F);
  EXPECT_EQ(window.CpuIndex, 3);
  EXPECT_EQ(view.cpu_checked, (std::array<bool, 4>{false, false, false, true}));
  EXPECT_EQ(view.text3_1, "H8/3069F");
  EXPECT_EQ(settings.ReadIniInt("CPU", "CPUName", 0), 3);
  if (SimWritersFolder().empty()) {
    GTEST_SKIP() << "no stand-in writers beside this test: a build without the desktop program";
  }
  EXPECT_EQ(window.FlashFileName, SimWritersFolder() + "/blink.mot");
  EXPECT_EQ(view.text1, window.FlashFileName);
  // Offered, not stored: the write that loads it stores it.
  EXPECT_EQ(settings.ReadIniString("File", "FLASHFileName"), "???");
}

// The copy the try works on starts from the stored values and takes what
// the try stores; the real file keeps its own, and a first try makes none.
TEST(Simulate, ItsSettingsAreACopyOfTheStoredOnes) {
  test::TempDir folder("simulate"), own("simulate-own");
  const std::string ini = IniPathFor(folder.path());
  {
    Settings real(ini);
    real.WriteIniString("CPU", "Clk69", "2000");
    real.WriteIniString("CPU", "CPUName", NumberText(0));
  }
  const std::string before = test::ReadFile(ini);
  Settings copy(SimulationIniPath(ini, own.path()));
  EXPECT_NE(copy.IniPath, ini);
  EXPECT_EQ(copy.ReadIniInt("CPU", "Clk69", 2500), 2000);
  ScriptedDialogs dialogs;
  RecordingView view;
  FlashLogic window(view, copy, dialogs);
  window.Load();
  SetUpWindowForSimulation(window, Chip::H8_3069F);
  window.OnFastWrite(true);
  EXPECT_EQ(copy.ReadIniInt("CPU", "CPUName", 0), 3);
  EXPECT_EQ(test::ReadFile(ini), before);

  test::TempDir fresh("simulate"), fresh_own("simulate-own");
  const std::string none = IniPathFor(fresh.path());
  Settings empty_copy(SimulationIniPath(none, fresh_own.path()));
  EXPECT_EQ(empty_copy.ReadIniString("CPU", "CPUName"), "???");
  RecordingView fresh_view;
  FlashLogic fresh_window(fresh_view, empty_copy, dialogs);
  fresh_window.Load();
  SetUpWindowForSimulation(fresh_window, Chip::H8_3052F);
  EXPECT_FALSE(std::filesystem::exists(none));
}

// Writes of a try: each opens the board's link in place of the port the
// settings name, after the board has been reset; the program folder has no
// writers, so the stand-ins are taken, and nothing is copied into it.
TEST(Simulate, WriteAfterWriteOnTheBoardsLinkWithTheStandInWriters) {
  Bench b(Chip::H8_3052F);
  const std::string link = b.folder.path() + "/sim/ttySIM";
  b.runner->device_override = link;
  b.port->only_device = link;
  // A write that opens another device than the link would be asked to
  // force it: forcing fails, and the write ends there.
  b.dialogs.on_box = [&](const testing::ShownBox& box) {
    if (box.buttons != Buttons::YesNo) return;
    ADD_FAILURE() << "asked: " << box.text;
    b.dialogs.answers.push_back(Answer::Yes);
  };
  std::vector<Chip> resets;
  b.runner->before_write = [&](Chip chip) {
    EXPECT_TRUE(b.view.OnWindowThread());
    EXPECT_EQ(b.dialogs.boxes.back().text, testing::kReminder) << "reset before the reminder";
    resets.push_back(chip);
    b.port->target().Reset();
  };
  for (int write = 0; write < 2; ++write) {
    SCOPED_TRACE(write);
    b.PressWrite();
    ASSERT_EQ(b.dialogs.boxes.back().text, testing::kSuccess) << b.result.message;
    EXPECT_TRUE(b.result.success);
    b.ExpectFlashHoldsTheImage();
  }
  EXPECT_EQ(resets, (std::vector<Chip>{Chip::H8_3052F, Chip::H8_3052F}));
  EXPECT_EQ(b.port->opens, 2);
  EXPECT_EQ(b.writer_folders,
            (std::vector<std::string>{KAKIKOMI_WRITERS_DIR, KAKIKOMI_WRITERS_DIR}));
  EXPECT_FALSE(std::filesystem::exists(b.folder.path() + "/RAMWR52.MOT"));
}

// A board that does not come up ends that write before any port is opened;
// the window stays, ready for another try.
TEST(Simulate, ABoardThatDoesNotComeUpLeavesTheWindowReady) {
  Bench b(Chip::H8_3052F);
  b.runner->before_write = [](Chip) {
    throw ProgramEnded(EndReason::PortOpenFailed, "the simulator did not start");
  };
  b.PressWrite();
  EXPECT_EQ(b.port->opens, 0);
  EXPECT_TRUE(b.view.write_enabled);
  EXPECT_TRUE(b.view.erase_enabled);
  EXPECT_FALSE(b.view.busy);
  EXPECT_FALSE(b.view.closed);
  EXPECT_TRUE(b.fatal.empty());
  b.runner->before_write = nullptr;
  b.PressWrite();
  EXPECT_EQ(b.dialogs.boxes.back().text, testing::kSuccess) << b.result.message;
}

}  // namespace
}  // namespace kakikomi::window
