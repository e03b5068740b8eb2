// The program as a view puts it together, on the simulated board in
// virtual time, against a recording view and scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/flash_logic.h"
#include "app/logic/window_facts.h"
#include "app/logic/window_operator.h"
#include "app/logic/write_runner.h"
#include "flashwrite/flash_writer.h"
#include "recording_view.h"
#include "serial/forwarding_port.h"
#include "serial/line_watch.h"
#include "serial/serial_link.h"
#include "settings/program_folder.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window::testing {

inline constexpr const char* kReminder = "ブート・モードにしてリセット・スタートしてください。";
inline constexpr const char* kSuccess = "書き込みが成功しました。";
inline constexpr const char* kStopQuestion = "書込み中です。中断しますか？";

// The user's program: two runs of data with erased space between them, so
// the chips that leave out erased blocks have some to leave out.
inline std::map<uint32_t, uint8_t> UserImage() {
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t a = 0; a < 300; ++a) bytes[a] = static_cast<uint8_t>((a * 7 + 1) % 255);
  for (uint32_t a = 0x1000; a < 0x1000 + 40; ++a) bytes[a] = static_cast<uint8_t>(a % 200);
  return bytes;
}

inline sim::Fault FaultOf(const std::string& text) {
  sim::Fault f;
  std::string error;
  EXPECT_TRUE(sim::ParseFault(text, &f, &error)) << error;
  return f;
}

// A port that lets a test act at the n-th send, on the window's thread, as
// a user might click in the middle of a write.
class Interrupting : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  int at_write = -1;
  std::function<void()> action;
  FlashView* view = nullptr;
  int writes = 0;
  // The write waits for the action (and any box it shows) to be done;
  // else the action is handed to the window as a click is, and the write
  // goes on.
  bool hold = true;
  bool Write(int h, const uint8_t* d, int n) override {
    if (++writes == at_write && action) {
      if (hold) {
        view->RunOnWindow(action);
      } else {
        view->Post(action);
      }
    }
    return ForwardingPort::Write(h, d, n);
  }
};

class Bench {
 public:
  explicit Bench(Chip chip, double clock_mhz = 20.0, std::vector<sim::Fault> faults = {},
                 uint32_t max_rate = 0)
      : chip_(chip) {
    sim::Options o;
    o.chip = chip;
    o.faults = std::move(faults);
    o.clock_mhz = clock_mhz;
    o.max_rate = max_rate;
    o.erase_ms = 300;
    port = std::make_unique<sim::SimPort>(o, clock);
    watch = std::make_unique<LineWatch>(*port);
    wrapped = std::make_unique<Interrupting>(*watch);
    wrapped->view = &view;
    settings = std::make_unique<Settings>(IniPathFor(folder.path()));
    logic = std::make_unique<FlashLogic>(view, *settings, dialogs);
    view.Attach(logic.get());
    logic->SetPortLister([this](const std::array<std::string, 3>&) { return ports; });
    logic->SetFatalEnd([this](int status) { fatal.push_back(status); });
    op = std::make_unique<WindowOperator>(*logic, *settings);
    op->SetLineWatch(watch.get());
    writer = std::make_unique<FlashWriter>(*wrapped, clock, &logic->Stop());
    UseWriters(KAKIKOMI_WRITERS_DIR);
    const std::string mot = folder.Write("prog.mot", test::SRecordFile(UserImage(), '1'));
    settings->WriteIniString("File", "FLASHFileName", mot);
    settings->WriteIniString("CPU", "CPUName", NumberText(static_cast<int>(chip)));
    logic->Load();
  }

  // The runner, as the program wires it, with writers taken from the
  // program folder or else from fallback (empty: none).
  void UseWriters(const std::string& fallback) {
    runner = std::make_unique<FlashWriterRunner>(*writer, *op, *logic, *settings, folder.path(),
                                                 fallback);
    runner->writer_folder_chosen = [this](const std::string& f) {
      writer_folders.push_back(f);
      op->SetWriterFolder(f);
    };
    runner->after_write = [this](const WriteResult& r) { result = r; };
    logic->SetWriteRunner(runner.get());
  }

  // Runs the window's events until the write or erase under way has ended.
  void WaitForWrite() {
    EXPECT_TRUE(view.RunUntil([this] { return !logic->Writing(); })) << "the write did not end";
    view.RunPending();
  }
  // 書込み, and the window's events until the write has ended.
  void PressWrite() {
    logic->OnWrite();
    WaitForWrite();
  }
  void PressErase() {
    logic->OnErase();
    WaitForWrite();
  }

  // Every block of the image has its line, a block apart, red where the
  // block was sent and blue where it was left out; a chip that sends erased
  // blocks too draws the blocks up to the image's end.
  void ExpectBarDrawn() {
    const auto bytes = UserImage();
    const ChipRow& row = RowOf(chip_);
    const auto size = static_cast<uint32_t>(row.block_size);
    const uint32_t used = bytes.rbegin()->first + 1;
    const int blocks =
        row.erased_blocks_left_out ? row.blocks : static_cast<int>((used + size - 1) / size);
    ASSERT_EQ(view.bar.size(), static_cast<std::size_t>(blocks));
    for (int j = 0; j < blocks; ++j) {
      const uint32_t from = static_cast<uint32_t>(j) * size;
      const auto at = bytes.lower_bound(from);
      const bool data = at != bytes.end() && at->first < from + size;
      const Colour want = (!row.erased_blocks_left_out || data) ? kSentColour : kLeftOutColour;
      const auto& line = view.bar[static_cast<std::size_t>(j)];
      ASSERT_FLOAT_EQ(line.x_twips, BarTwips(chip_, j)) << "block " << j;
      ASSERT_EQ(line.colour, want) << "block " << j;
    }
  }

  void ExpectFlashHoldsTheImage() {
    const auto& flash = port->target().Flash();
    for (const auto& [address, value] : UserImage()) {
      ASSERT_EQ(flash.at(address), value) << "address " << address;
    }
    EXPECT_EQ(flash.at(0x2000), 0xFF);
  }

  Chip chip_;
  test::TempDir folder{"window-logic"};
  VirtualClock clock;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<LineWatch> watch;
  std::unique_ptr<Interrupting> wrapped;
  std::unique_ptr<Settings> settings;
  RecordingView view;
  ScriptedDialogs dialogs;
  std::unique_ptr<FlashLogic> logic;
  std::unique_ptr<WindowOperator> op;
  std::unique_ptr<FlashWriter> writer;
  std::unique_ptr<FlashWriterRunner> runner;
  WriteResult result;  // of the last write
  std::vector<int> fatal;
  std::vector<SerialDevice> ports;  // what RS232の設定 offers
  std::vector<std::string> writer_folders;
};

}  // namespace kakikomi::window::testing
