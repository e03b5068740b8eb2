// Whole writes through the window against the simulated target in virtual
// time: each chip's dialogue, the dialogs a write brings up, and the ways a
// write can end the program or the window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/flash_window.h"
#include "app/logic/window_operator.h"
#include "app/logic/write_runner.h"
#include "app/picture1.h"
#include "app/program.h"
#include "flashwrite/flash_writer.h"
#include "scripted_dialogs.h"
#include "serial/forwarding_port.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"

namespace kakikomi {

// A chip as a parameter of a test: its menu caption.
inline void PrintTo(Chip c, std::ostream* os) { *os << RowOf(c).menu_caption; }

}  // namespace kakikomi

namespace kakikomi::app {
namespace {

using testing::Find;
using testing::ScriptedDialogs;

const QString kReminder = QString::fromUtf8("ブート・モードにしてリセット・スタートしてください。");
const QString kSuccess = QString::fromUtf8("書き込みが成功しました。");

// The user's program: two runs of data with erased space between them, so
// the chips that leave out erased blocks have some to leave out.
std::map<uint32_t, uint8_t> UserImage() {
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t a = 0; a < 300; ++a) bytes[a] = static_cast<uint8_t>((a * 7 + 1) % 255);
  for (uint32_t a = 0x1000; a < 0x1000 + 40; ++a) bytes[a] = static_cast<uint8_t>(a % 200);
  return bytes;
}

// S1 records of 16 bytes for the image.
std::string SRecords(const std::map<uint32_t, uint8_t>& bytes) {
  return test::SRecordFile(bytes, '1');
}

// Block j of the bar for each chip: its size and the place of its line. A
// chip that sends erased blocks too draws the blocks up to the used length.
struct Bar {
  int blocks;
  uint32_t block_bytes;
  float step;
  bool skips_erased;
};
Bar BarOf(Chip chip, uint32_t used_length) {
  const ChipRow& row = RowOf(chip);
  const auto size = static_cast<uint32_t>(row.block_size);
  const int blocks =
      row.erased_blocks_left_out ? row.blocks : static_cast<int>((used_length + size - 1) / size);
  return {blocks, size, row.bar_step, row.erased_blocks_left_out};
}

// A port that lets a test act at the n-th send, as a user might click in
// the middle of a write.
class Interrupting : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  int at_write = -1;
  // Runs on the window's thread, the write held until it has run.
  std::function<void()> action;
  QObject* window = nullptr;
  int writes = 0;
  int waits = 0;
  int64_t longest_wait_us = 0;
  bool Write(int h, const uint8_t* d, int n) override {
    if (++writes == at_write && action) {
      QMetaObject::invokeMethod(window, action, Qt::BlockingQueuedConnection);
    }
    return ForwardingPort::Write(h, d, n);
  }
  int Read(int h, uint8_t* d, int max, int64_t us, const StopSignal* stop) override {
    if (us > 0) {
      ++waits;
      longest_wait_us = std::max(longest_wait_us, us);
    }
    return ForwardingPort::Read(h, d, max, us, stop);
  }
};

// The program as main puts it together, on the simulated target.
class Bench {
 public:
  explicit Bench(Chip chip, double clock_mhz = 20.0, std::vector<sim::Fault> faults = {},
                 uint32_t max_rate = 0)
      : chip_(chip) {
    sim::Options o;
    o.chip = chip;
    o.max_rate = max_rate;
    o.faults = std::move(faults);
    o.clock_mhz = clock_mhz;
    o.erase_ms = 300;
    port_ = std::make_unique<sim::SimPort>(o, clock_);
    watch_ = std::make_unique<LineWatch>(*port_);
    wrapped_ = std::make_unique<Interrupting>(*watch_);
    const std::string dir = folder_.path().toStdString();
    settings_ = std::make_unique<Settings>(IniPathFor(dir));
    window_ = std::make_unique<Flash>(*settings_, dialogs_);
    dialogs_.SetMainWindow(window_.get());
    wrapped_->window = window_.get();
    op_ = std::make_unique<window::WindowOperator>(window_->logic(), *settings_);
    op_->SetLineWatch(watch_.get());
    writer_ = std::make_unique<FlashWriter>(*wrapped_, clock_, &window_->Stop());
    UseWriters(KAKIKOMI_WRITERS_DIR);
    window_->SetFatalEnd([this](int status) { fatal_.push_back(status); });
    // The system's own ports have no place in a test.
    window_->SetPortLister([this](const std::array<std::string, 3>&) { return ports_; });

    const std::string mot = dir + "/prog.mot";
    std::ofstream(mot) << SRecords(UserImage());
    settings_->WriteIniString("File", "FLASHFileName", mot);
    settings_->WriteIniString("CPU", "CPUName", NumberText(static_cast<int>(chip)));
    window_->Load();
    window_->show();
  }

  // The runner, as the program wires it, with writers taken from the
  // program folder or else from fallback (empty: none).
  void UseWriters(const std::string& fallback) {
    runner_ = std::make_unique<window::FlashWriterRunner>(
        *writer_, *op_, window_->logic(), *settings_, folder_.path().toStdString(), fallback);
    runner_->writer_folder_chosen = [this](const std::string& f) { op_->SetWriterFolder(f); };
    runner_->after_write = [this](const WriteResult& r) { result_ = r; };
    window_->SetWriteRunner(runner_.get());
  }

  // Presses 書込み and lets the window run until the write has ended.
  void PressWrite() {
    QTest::mouseClick(Find<QPushButton>(*window_, "Write0"), Qt::LeftButton);
    testing::WaitForWrite(*window_);
  }

  void ExpectBarDrawn() {
    const auto bytes = UserImage();
    const Bar bar = BarOf(chip_, bytes.rbegin()->first + 1);
    const auto& lines = window_->picture1()->lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(bar.blocks));
    for (int j = 0; j < bar.blocks; ++j) {
      const uint32_t from = static_cast<uint32_t>(j) * bar.block_bytes;
      const bool data = bytes.lower_bound(from) != bytes.end() &&
                        bytes.lower_bound(from)->first < from + bar.block_bytes;
      const QColor want = (!bar.skips_erased || data) ? QColor(255, 0, 0) : QColor(0, 0, 255);
      const auto& line = lines[static_cast<std::size_t>(j)];
      ASSERT_FLOAT_EQ(line.x_twips, static_cast<float>(j) * bar.step) << "block " << j;
      ASSERT_EQ(line.colour, want) << "block " << j;
    }
    // On the screen each pixel column shows the last line drawn in it.
    const QImage& img = window_->picture1()->image();
    std::map<int, QColor> last;
    for (const auto& line : lines) last[window_->picture1()->ColumnOf(line.x_twips)] = line.colour;
    ASSERT_GT(last.size(), 1u);
    for (const auto& [column, colour] : last) {
      ASSERT_EQ(img.pixelColor(column, 0), colour) << "column " << column;
      ASSERT_EQ(img.pixelColor(column, img.height() - 1), colour) << "column " << column;
    }
    // Right of the last line the bar is still blank.
    const int beyond = last.rbegin()->first + 1;
    if (beyond < img.width()) {
      EXPECT_EQ(img.pixelColor(beyond, 0), QColor(Qt::white));
    }
  }

  void ExpectFlashHoldsTheImage() {
    const auto& flash = port_->target().Flash();
    for (const auto& [address, value] : UserImage()) {
      ASSERT_EQ(flash.at(address), value) << "address " << address;
    }
    EXPECT_EQ(flash.at(0x2000), 0xFF);
  }

  Chip chip_;
  QTemporaryDir folder_;
  VirtualClock clock_;
  std::unique_ptr<sim::SimPort> port_;
  std::unique_ptr<LineWatch> watch_;
  std::unique_ptr<Interrupting> wrapped_;
  std::unique_ptr<Settings> settings_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<Flash> window_;
  std::unique_ptr<window::WindowOperator> op_;
  std::unique_ptr<FlashWriter> writer_;
  std::unique_ptr<window::FlashWriterRunner> runner_;
  WriteResult result_;  // of the last write
  std::vector<int> fatal_;
  std::vector<SerialDevice> ports_;  // what RS232の設定 offers
};

class WholeWrite : public ::testing::TestWithParam<Chip> {};

TEST_P(WholeWrite, SucceedsWithItsBarDrawnAndTheClockShown) {
  const Chip chip = GetParam();
  Bench b(chip, chip == Chip::H8_3069F ? 25.0 : 20.0);
  bool busy_during_write = false;
  b.dialogs_.on_message = [&](const testing::ShownMessage& m) {
    if (m.text != kReminder && m.text != kSuccess) return;
    if (m.text == kSuccess) busy_during_write = !b.window_->picture1()->lines().empty();
  };
  if (chip == Chip::H8_3069F) b.dialogs_.answers.push_back(Answer::Yes);  // the clock is right
  b.PressWrite();

  ASSERT_FALSE(b.dialogs_.messages.empty());
  EXPECT_EQ(b.dialogs_.messages.front().text, kReminder);
  EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  EXPECT_EQ(b.dialogs_.messages.back().buttons, Buttons::Ok);
  EXPECT_EQ(b.dialogs_.messages.back().icon, Icon::None);
  EXPECT_TRUE(busy_during_write);
  EXPECT_TRUE(b.result_.success);
  b.ExpectBarDrawn();
  b.ExpectFlashHoldsTheImage();
  EXPECT_TRUE(b.port_->target().Deviations().empty()) << b.port_->target().Deviations().front();

  if (chip == Chip::H8_3069F) {
    EXPECT_EQ(b.dialogs_.messages.at(1).text,
              QString::fromUtf8("H8/3069Fのクロックは 25 MHzです。"));
    EXPECT_EQ(b.dialogs_.messages.at(1).buttons, Buttons::YesNo);
    // Text2 shows the inquiry's reply: its bytes in hex, each with a blank.
    const QString text2 = Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText();
    const QString first_line = text2.section('\n', 0, 0);
    EXPECT_FALSE(first_line.isEmpty());
    for (const QString& hex : first_line.split(' ', Qt::SkipEmptyParts)) {
      bool ok = false;
      EXPECT_LE(hex.toUInt(&ok, 16), 0xFFu);
      EXPECT_TRUE(ok) << hex.toStdString();
    }
    EXPECT_EQ(Find<QLineEdit>(*b.window_, "Text3(0)")->text(), "");
  } else {
    EXPECT_EQ(Find<QLineEdit>(*b.window_, "Text3(0)")->text(), "20");
  }
  if (chip == Chip::H8_3048F) {
    bool ms = false;
    Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText().toInt(&ms);
    EXPECT_TRUE(ms) << "Text2 shows the transfer time in ms";
  }
  // Back to idle: the port closed, the pointer normal, Write0 live.
  EXPECT_FALSE(b.port_->is_open());
  EXPECT_EQ(b.port_->opens, b.port_->closes);
  EXPECT_EQ(b.window_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
  EXPECT_TRUE(b.fatal_.empty());
  // The write loaded the file Text1 named and stored it.
  EXPECT_EQ(b.window_->logic().FlashFileName, b.folder_.path().toStdString() + "/prog.mot");
}

INSTANTIATE_TEST_SUITE_P(App, WholeWrite,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F),
                         [](const ::testing::TestParamInfo<Chip>& info) {
                           return std::string(RowOf(info.param).menu_caption);
                         });

// Each write starts on an empty bar: the second write of a smaller file
// neither draws over the first's lines nor leaves them beyond its own.
TEST_P(WholeWrite, ASecondWriteStartsOnAnEmptyBar) {
  const Chip chip = GetParam();
  Bench b(chip);
  const std::string bigger = b.folder_.path().toStdString() + "/bigger.mot";
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t a = 0; a < 0x6000; ++a) bytes[a] = static_cast<uint8_t>(a % 251);
  std::ofstream(bigger) << SRecords(bytes);
  Find<QLineEdit>(*b.window_, "Text1")->setText(QString::fromStdString(bigger));
  if (chip == Chip::H8_3069F) b.dialogs_.answers.push_back(Answer::Yes);
  b.PressWrite();
  ASSERT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  ASSERT_FALSE(b.window_->picture1()->lines().empty());

  bool blank_at_first_send = false;
  std::size_t lines_at_first_send = 0;
  b.wrapped_->at_write = b.wrapped_->writes + 1;
  b.wrapped_->action = [&] {
    const QImage& img = b.window_->picture1()->image();
    lines_at_first_send = b.window_->picture1()->lines().size();
    blank_at_first_send = true;
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixelColor(x, img.height() / 2) != QColor(Qt::white)) blank_at_first_send = false;
    }
  };
  Find<QLineEdit>(*b.window_, "Text1")
      ->setText(QString::fromStdString(b.folder_.path().toStdString() + "/prog.mot"));
  b.port_->target().Reset();  // the user resets the board into boot mode, as the reminder asks
  if (chip == Chip::H8_3069F) b.dialogs_.answers.push_back(Answer::Yes);
  b.PressWrite();
  ASSERT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  EXPECT_TRUE(blank_at_first_send);
  EXPECT_EQ(lines_at_first_send, 0u);
  b.ExpectBarDrawn();
}

const QString kErased = QString::fromUtf8("消去が成功しました。");

QString EraseQuestion(Chip chip) {
  return QString::fromUtf8(RowOf(chip).name.data()) +
         QString::fromUtf8(" のフラッシュの全バイトを消去します。よろしいですか？");
}

// CPU(C)'s 消去 after a write: asked first, then the reminder, then the
// erase on the worker as a write runs; the board's flash is left all 0xFF
// and the bar never shows the write's lines as the erase's.
TEST_P(WholeWrite, AnEraseAfterAWriteLeavesTheFlashErased) {
  const Chip chip = GetParam();
  Bench b(chip);
  if (chip == Chip::H8_3069F) b.dialogs_.answers.push_back(Answer::Yes);  // the clock
  b.PressWrite();
  ASSERT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  ASSERT_FALSE(b.window_->picture1()->lines().empty());

  b.port_->target().Reset();  // into boot mode again, as the reminder asks
  const std::size_t before = b.dialogs_.messages.size();
  const int opens = b.port_->opens;
  std::optional<std::size_t> lines_at_first_send;
  bool menu_live_during = true, write_live_during = true;
  b.wrapped_->at_write = b.wrapped_->writes + 1;
  b.wrapped_->action = [&] {
    lines_at_first_send = b.window_->picture1()->lines().size();
    menu_live_during = Find<QAction>(*b.window_, "C_Erase")->isEnabled();
    write_live_during = Find<QPushButton>(*b.window_, "Write0")->isEnabled();
  };
  b.dialogs_.answers.push_back(Answer::Yes);                              // erase it
  if (chip == Chip::H8_3069F) b.dialogs_.answers.push_back(Answer::Yes);  // the clock
  Find<QAction>(*b.window_, "C_Erase")->trigger();
  testing::WaitForWrite(*b.window_);

  ASSERT_GE(b.dialogs_.messages.size(), before + 3);
  const testing::ShownMessage& question = b.dialogs_.messages[before];
  EXPECT_EQ(question.text, EraseQuestion(chip));
  EXPECT_EQ(question.buttons, Buttons::YesNo);
  EXPECT_EQ(question.by_enter, Answer::No);
  EXPECT_EQ(b.dialogs_.messages[before + 1].text, kReminder);
  EXPECT_EQ(b.dialogs_.messages.back().text, kErased) << std::string(b.result_.message);
  EXPECT_TRUE(b.result_.success);
  EXPECT_EQ(b.result_.id, OutcomeId::Erased);
  const auto& flash = b.port_->target().Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t x) { return x == 0xFF; }));
  EXPECT_TRUE(b.port_->target().Deviations().empty()) << b.port_->target().Deviations().front();
  EXPECT_EQ(b.port_->opens, opens + 1);
  EXPECT_FALSE(b.port_->is_open());
  ASSERT_TRUE(lines_at_first_send.has_value());
  EXPECT_EQ(*lines_at_first_send, 0u);
  // The bar is the erase's own: no block is programmed but the one of 0xFF
  // the 3048F's writer needs; the others draw every block as left out.
  const auto& lines = b.window_->picture1()->lines();
  const auto red = std::count_if(lines.begin(), lines.end(),
                                 [](const auto& l) { return l.colour == QColor(255, 0, 0); });
  if (chip == Chip::H8_3048F) {
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(red, 1);
  } else {
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(RowOf(chip).blocks));
    EXPECT_EQ(red, 0);
  }
  EXPECT_FALSE(menu_live_during);
  EXPECT_FALSE(write_live_during);
  EXPECT_TRUE(Find<QAction>(*b.window_, "C_Erase")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
  EXPECT_EQ(b.window_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(b.fatal_.empty());
}

// No to the question, or Esc on it, leaves the board untouched: no
// reminder, no port.
TEST(Erase, NoAtTheQuestionSendsNothing) {
  Bench b(Chip::H8_3052F);
  b.dialogs_.answers.push_back(Answer::No);
  Find<QAction>(*b.window_, "C_Erase")->trigger();
  testing::WaitForWrite(*b.window_);
  ASSERT_EQ(b.dialogs_.messages.size(), 1u);
  EXPECT_EQ(b.dialogs_.messages[0].text, EraseQuestion(Chip::H8_3052F));
  EXPECT_EQ(b.port_->opens, 0);
  EXPECT_EQ(b.wrapped_->writes, 0);
  EXPECT_TRUE(Find<QAction>(*b.window_, "C_Erase")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
}

// A 3069F whose blank check finds written cells ends with its outcome in
// the box, and what to check under it.
TEST(Erase, A3069FNotBlankShowsItsOutcome) {
  sim::Fault not_blank;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("blank=wrong:CD52", &not_blank, &error)) << error;
  Bench b(Chip::H8_3069F, 20.0, {not_blank});
  b.settings_->WriteIniString("CPU", "Clk69", " 2000");
  b.dialogs_.answers = {Answer::Yes, Answer::Yes};  // erase it; 20 MHz is right
  Find<QAction>(*b.window_, "C_Erase")->trigger();
  testing::WaitForWrite(*b.window_);
  EXPECT_FALSE(b.result_.success);
  EXPECT_EQ(b.result_.id, OutcomeId::NotBlank);
  EXPECT_EQ(b.dialogs_.messages.back().text,
            QString::fromUtf8("消去後のフラッシュが空ではありません。"));
  EXPECT_FALSE(b.dialogs_.messages.back().detail.isEmpty());
  EXPECT_FALSE(b.port_->is_open());
  EXPECT_TRUE(Find<QAction>(*b.window_, "C_Erase")->isEnabled());
}

// Closing the window mid-erase asks in the erase's words and stops it as a
// write is stopped: the port closed, then the window.
TEST(Erase, ClosingTheWindowMidEraseStopsIt) {
  Bench b(Chip::H8_3067F);
  b.wrapped_->at_write = 20;  // into the download
  b.wrapped_->action = [&] { b.window_->close(); };
  b.dialogs_.answers = {Answer::Yes, Answer::Yes};  // erase it; stop it
  Find<QAction>(*b.window_, "C_Erase")->trigger();
  testing::WaitForWrite(*b.window_);
  const std::vector<QString> texts = b.dialogs_.Texts();
  ASSERT_EQ(texts.size(), 4u) << texts.back().toStdString();
  EXPECT_EQ(texts[2], QString::fromUtf8("消去中です。中断しますか？"));
  EXPECT_EQ(texts[3], QString::fromUtf8("消去を中断しました。ボードをブート・モードでリセットし、"
                                        "もう一度消去してください。"));
  EXPECT_FALSE(b.window_->isVisible());
  EXPECT_FALSE(b.port_->is_open());
  EXPECT_EQ(b.port_->opens, b.port_->closes);
}

// While a write runs the erase is neither offered nor started.
TEST(Erase, NotWhileAWriteRuns) {
  Bench b(Chip::H8_3052F);
  bool offered = true;
  std::size_t messages_then = 0, messages_after = 0;
  b.wrapped_->at_write = 200;  // during the download
  b.wrapped_->action = [&] {
    offered = Find<QAction>(*b.window_, "C_Erase")->isEnabled();
    messages_then = b.dialogs_.messages.size();
    b.window_->logic().OnErase();  // as a shortcut would call it
    messages_after = b.dialogs_.messages.size();
  };
  b.PressWrite();
  EXPECT_FALSE(offered);
  EXPECT_EQ(messages_after, messages_then);
  EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  b.ExpectFlashHoldsTheImage();
}

TEST(WriteDialogs, A3069FClockEnteredInValsetIsUsedAndStored) {
  Bench b(Chip::H8_3069F, 20.0);
  b.dialogs_.answers.push_back(Answer::No);  // 25 MHz is not the board's clock
  std::vector<QString> offered;
  auto enter = [&](const char* text) {
    b.dialogs_.dialog_scripts.push_back([&, text](QDialog& d) {
      EXPECT_EQ(d.objectName(), "VALSET");
      auto* text1 = Find<QLineEdit>(d, "Text1");
      offered.push_back(text1->text());
      EXPECT_EQ(text1->selectedText(), text1->text());
      QTest::keyClicks(text1, text);
      QTest::keyClick(text1, Qt::Key_Return);
    });
  };
  enter("30");  // out of range: asked again, offering the rejected value
  enter("20");
  b.PressWrite();
  EXPECT_EQ(offered, (std::vector<QString>{"25", "30"}));
  EXPECT_EQ(b.dialogs_.Texts().at(2), QString::fromUtf8("ｸﾛｯｸは10～25MHzにしてください。"));
  EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  EXPECT_EQ(b.settings_->ReadIniString("CPU", "Clk69"), "2000");
  b.ExpectFlashHoldsTheImage();
}

// The CPU menu's fast write, through the window: the raised rate, the
// refused one going on at the matched rate, and the hint after a rate that
// was never confirmed, each told in Text2.
TEST(FastWrite, TheMenuItemRaisesTheRateOfA3069FWrite) {
  struct Case {
    const char* name;
    std::vector<sim::Fault> faults;
    uint32_t max_rate;
    bool success;
    uint32_t rate;
    const char* text2_part;  // nullptr: Text2 holds only the inquiry's reply
  };
  sim::Fault silent_confirm;
  silent_confirm.step = sim::FaultStep::Confirm;
  const Case cases[] = {
      {"raised", {}, 0, true, 76800, nullptr},
      {"refused",
       {},
       19200,
       true,
       19200,
       "通信速度 76800bps は受け付けられませんでした。19200bps で続けます。"},
      {"not_confirmed",
       {silent_confirm},
       0,
       false,
       76800,
       "高速書込みを外して、もう一度書き込んでください。"},
  };
  for (const Case& c : cases) {
    Bench b(Chip::H8_3069F, 20.0, c.faults, c.max_rate);
    b.settings_->WriteIniString("CPU", "Clk69", " 2000");
    b.dialogs_.answers.push_back(Answer::Yes);  // 20 MHz is right
    Find<QAction>(*b.window_, "C_Fast")->trigger();
    // The check after the write has lines of its own in Text2; these count
    // the fast mode's.
    Find<QAction>(*b.window_, "C_Verify")->trigger();
    b.PressWrite();
    EXPECT_EQ(b.result_.success, c.success) << c.name;
    EXPECT_EQ(b.port_->target().LineRate(), c.rate) << c.name;
    const QString text2 = Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText();
    const int lines = static_cast<int>(text2.count('\n')) + 1;
    if (c.text2_part) {
      EXPECT_TRUE(text2.endsWith(QString::fromUtf8(c.text2_part))) << c.name << text2.toStdString();
      EXPECT_EQ(lines, 3) << c.name;  // the reply's two lines, then this one
    } else {
      EXPECT_EQ(lines, 2) << c.name;
    }
    if (c.success) b.ExpectFlashHoldsTheImage();
  }
}

// The rate a write runs at is shown as it goes (Label1(7)); fast mode picks
// the fastest rate the clock makes up to the cap stored as [Write] MaxRate
// (115200 when none is stored): a 25 MHz board runs above 38400.
TEST(FastWrite, TheStoredCapChoosesTheRateAndTheWindowShowsIt) {
  struct Case {
    const char* name;
    bool fast;
    const char* stored;  // [Write] MaxRate; nullptr: none
    uint32_t rate;       // the line's rate at the end
    const char* shown;
  } cases[] = {
      {"standard", false, nullptr, 19200, "通信速度 19200bps"},
      {"fast, no cap stored", true, nullptr, 76800, "通信速度 76800bps（高速書込み）"},
      {"fast, cap 153600", true, " 153600", 153600, "通信速度 153600bps（高速書込み）"},
      {"fast, cap 57600", true, " 57600", 38400, "通信速度 38400bps（高速書込み）"},
      {"fast, a cap that is no rate", true, "fast", 76800, "通信速度 76800bps（高速書込み）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3069F, 25.0);
    if (c.stored != nullptr) b.settings_->WriteIniString("Write", "MaxRate", c.stored);
    b.settings_->WriteIniString("CPU", "Clk69", " 2500");
    b.dialogs_.answers.push_back(Answer::Yes);  // 25 MHz is right
    if (c.fast) Find<QAction>(*b.window_, "C_Fast")->trigger();
    b.PressWrite();
    EXPECT_TRUE(b.result_.success) << std::string(b.result_.message);
    EXPECT_EQ(b.port_->target().LineRate(), c.rate);
    EXPECT_EQ(Find<QLabel>(*b.window_, "Label1(7)")->text(), QString::fromUtf8(c.shown));
    b.ExpectFlashHoldsTheImage();
  }
}

// The check after a 3069F write: Text2 tells what it found, a difference is
// the write's outcome, and the menu item switches it off.
TEST(VerifyWrite, TheMenuItemChecksTheFlashAfterA3069FWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    bool verify;
    bool success;
    const char* text2_last;  // how Text2's last line begins
  };
  const Case cases[] = {
      {"verified", {}, true, true, "照合しました（チェックサム "},
      {"sum_differs", {"sum=flip:3"}, true, false, "チェックサム 書込みデータ "},
      {"older_board", {"sum=wrong:807F"}, true, true, "照合できませんでした"},
      {"switched_off", {}, false, true, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<sim::Fault> faults;
    for (const std::string& text : c.faults) {
      sim::Fault f;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(text, &f, &error)) << error;
      faults.push_back(f);
    }
    Bench b(Chip::H8_3069F, 25.0, faults);
    b.dialogs_.answers.push_back(Answer::Yes);  // 25 MHz is right
    if (!c.verify) Find<QAction>(*b.window_, "C_Verify")->trigger();
    b.PressWrite();
    EXPECT_EQ(b.result_.success, c.success) << c.name;
    EXPECT_EQ(b.dialogs_.messages.back().text,
              QString::fromUtf8(c.success ? "書き込みが成功しました。"
                                          : "書き込んだ内容が一致しません。"))
        << c.name;
    b.ExpectFlashHoldsTheImage();
    const QString text2 = Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText();
    const QString last = text2.section('\n', -1);
    if (c.text2_last) {
      EXPECT_TRUE(last.startsWith(QString::fromUtf8(c.text2_last)))
          << c.name << ": " << text2.toStdString();
    } else {
      EXPECT_FALSE(text2.contains(QString::fromUtf8("照合"))) << text2.toStdString();
    }
    if (std::string(c.name) == "sum_differs") {
      // The read-back that looks for the address keeps its progress on one line.
      EXPECT_EQ(text2.count(QString::fromUtf8("照合中")), 1) << text2.toStdString();
      EXPECT_TRUE(text2.contains(QString::fromUtf8("照合中 512 / 512 バイト\n")))
          << text2.toStdString();
    }
    if (std::string(c.name) == "verified") {
      uint32_t sum = 0;
      for (uint8_t x : b.port_->target().Flash()) sum += x;
      const QString hex = QString("%1").arg(sum, 8, 16, QChar('0')).toUpper();
      EXPECT_EQ(last,
                QString::fromUtf8("照合しました（チェックサム ") + hex + QString::fromUtf8("）"));
    }
  }
}

TEST(FastWrite, OtherChipsAreNotChanged) {
  Bench b(Chip::H8_3052F);
  Find<QAction>(*b.window_, "C_Fast")->trigger();
  b.PressWrite();
  EXPECT_TRUE(b.result_.success);
  EXPECT_EQ(b.port_->frame().rate, 19200u);
  b.ExpectFlashHoldsTheImage();
}

// On the 3052F and 3067F the item keeps the rate and sends a block's data
// in runs ahead of their echoes: the same image takes less of the line.
TEST(FastWrite, TheMenuItemSendsThe3052FsAnd3067FsDataAhead) {
  for (const Chip chip : {Chip::H8_3052F, Chip::H8_3067F}) {
    SCOPED_TRACE(RowOf(chip).name);
    int64_t took_us[2] = {0, 0};
    for (const bool fast : {false, true}) {
      Bench b(chip);
      if (fast) Find<QAction>(*b.window_, "C_Fast")->trigger();
      const int64_t start = b.clock_.NowMicros();
      b.PressWrite();
      ASSERT_TRUE(b.result_.success);
      b.ExpectFlashHoldsTheImage();
      EXPECT_EQ(b.port_->frame().rate, 19200u);
      took_us[fast] = b.clock_.NowMicros() - start;
    }
    // The image's 340 bytes fill blocks of 512 (3052F) or 352 (3067F)
    // bytes; a byte whose echo is not waited for alone saves up to a byte's
    // line time (0.52 ms): 258 and 194 ms here.
    EXPECT_LT(took_us[1], took_us[0] - 100000);
  }
}

TEST(WriteDialogs, APathTypedIntoText1IsWhatTheWriteLoadsAndStores) {
  Bench b(Chip::H8_3052F);
  const std::string typed = b.folder_.path().toStdString() + "/typed.mot";
  std::ofstream(typed) << SRecords(UserImage());
  auto* text1 = Find<QLineEdit>(*b.window_, "Text1");
  text1->clear();
  QTest::keyClicks(text1, QString::fromStdString(typed));
  b.PressWrite();
  EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  EXPECT_EQ(b.settings_->ReadIniString("File", "FLASHFileName"), typed);
  // The file dialog now starts from it.
  b.dialogs_.files.push_back(QString());
  QTest::mouseClick(Find<QPushButton>(*b.window_, "File"), Qt::LeftButton);
  EXPECT_EQ(b.dialogs_.file_requests.at(0).initial_name.toStdString(), typed);
}

// The write took Text1 when it loaded; a file chosen while it runs is the
// one the window and the next write go on with.
TEST(WriteDialogs, AFileChosenDuringAWriteStaysTheWindowsFile) {
  Bench b(Chip::H8_3052F);
  const QString chosen = b.folder_.path() + "/chosen.mot";
  std::ofstream(chosen.toStdString()) << SRecords(UserImage());
  b.dialogs_.files.push_back(chosen);
  b.wrapped_->at_write = 200;  // during the download, after the load
  b.wrapped_->action = [&] {
    QTest::mouseClick(Find<QPushButton>(*b.window_, "File"), Qt::LeftButton);
  };
  b.PressWrite();
  ASSERT_EQ(b.dialogs_.file_requests.size(), 1u);
  EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  EXPECT_EQ(b.window_->logic().FlashFileName, chosen.toStdString());
  EXPECT_EQ(Find<QLineEdit>(*b.window_, "Text1")->text(), chosen);
  EXPECT_EQ(b.settings_->ReadIniString("File", "FLASHFileName"), chosen.toStdString());
}

TEST(WriteDialogs, Rsset32FromAPortThatCannotBeOpenedChoosesAnother) {
  Bench b(Chip::H8_3052F);
  b.port_->only_device = "/dev/ttyUSB1";     // COM2
  b.dialogs_.answers.push_back(Answer::No);  // do not force COM1
  int baud_shown = -1;
  QString title;
  b.dialogs_.dialog_scripts.push_back([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "Rsset32");
    title = d.windowTitle();
    auto* port = Find<QComboBox>(d, "RSSet(4)");
    baud_shown = Find<QComboBox>(d, "RSSet(0)")->currentIndex();
    EXPECT_EQ(port->currentIndex(), 0);
    // The device each port stands for, beside the items' own names.
    EXPECT_EQ(port->itemText(1), "COM2");
    EXPECT_TRUE(port->toolTip().startsWith("COM1 = /dev/ttyUSB0")) << port->toolTip().toStdString();
    EXPECT_TRUE(port->itemData(2, Qt::ToolTipRole).toString().startsWith("COM3 = /dev/ttyS0"));
    port->setCurrentIndex(1);
    EXPECT_TRUE(port->toolTip().startsWith("COM2 = /dev/ttyUSB1")) << port->toolTip().toStdString();
    QTest::mouseClick(Find<QPushButton>(d, "CmdSet(0)"), Qt::LeftButton);
  });
  b.PressWrite();
  EXPECT_EQ(b.dialogs_.dialogs_shown, (std::vector<QString>{"Rsset32"}));
  EXPECT_EQ(baud_shown, 4);  // the rate the write set before opening
  EXPECT_EQ(b.dialogs_.Texts().at(1),
            QString::fromUtf8("設定のポートを開くことが出来ません。強制的に開きますか？"));
  // The question's hint names the way its No took, by the dialog's caption.
  EXPECT_TRUE(b.dialogs_.messages.at(1).detail.contains(QString::fromUtf8("「いいえ」で開く ") +
                                                        title + " "))
      << b.dialogs_.messages.at(1).detail.toStdString();
  // The window stored the handle of the port the write opened.
  EXPECT_NE(b.settings_->ReadIniString("COM", "hCommDev"), "???");
  EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << std::string(b.result_.message);
  b.ExpectFlashHoldsTheImage();
}

// RS232の設定 after a failed opening: the device chosen behind the same
// COM1 is another port to try, this write opens it, and OK stores [COM]
// and the device for the next writes; the rate the write set for its
// matching is not stored over the user's.
TEST(WriteDialogs, Rsset32DuringAWriteStoresComAndTheDeviceChosen) {
  Bench b(Chip::H8_3052F);
  SerialDevice usb3;
  usb3.device = "/dev/ttyUSB3";
  usb3.by_id = {"/dev/serial/by-id/usb-Board-if00"};
  b.ports_ = {usb3};
  b.port_->only_device = "/dev/serial/by-id/usb-Board-if00";
  b.settings_->WriteIniString("COM", "BAUDRATE", " 9");
  b.dialogs_.answers.push_back(Answer::No);  // do not force COM1
  b.dialogs_.dialog_scripts.push_back([&](QDialog& d) {
    auto* dev = Find<QComboBox>(d, "RSDev");
    EXPECT_EQ(dev->currentText(), "/dev/ttyUSB0");
    ASSERT_EQ(dev->count(), 2);
    EXPECT_EQ(dev->itemText(0), "/dev/serial/by-id/usb-Board-if00");
    dev->setCurrentIndex(0);
    emit dev->activated(0);
    Find<QComboBox>(d, "RSSet(3)")->setCurrentIndex(1);  // odd parity
    QTest::mouseClick(Find<QPushButton>(d, "CmdSet(0)"), Qt::LeftButton);
  });
  b.PressWrite();
  EXPECT_EQ(b.dialogs_.dialogs_shown, (std::vector<QString>{"Rsset32"}));
  for (const auto& m : b.dialogs_.messages) {
    EXPECT_NE(m.text, QString::fromUtf8("ポート番号が変更されていません"));
  }
  const ComSettings stored = ReadComSettings(*b.settings_);
  EXPECT_EQ(stored.ComPortIndex, 0);
  EXPECT_EQ(stored.ParityIndex, 1);
  EXPECT_EQ(stored.BaudIndex, 9);
  EXPECT_EQ(stored.TxCRLF, 0);
  EXPECT_EQ(ComDeviceName(*b.settings_, 0), "/dev/serial/by-id/usb-Board-if00");
  EXPECT_EQ(b.settings_->ReadIniString("COM", "COM2"), "???");
}

// The stop question goes with its write: left open while the write comes
// to its end, it is closed (as No) before the outcome's box opens, and the
// window stays, ready for the next write.
TEST(WriteEnds, TheStopQuestionClosesBeforeTheOutcomesBox) {
  sim::Fault silent;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("ready=silence", &silent, &error)) << error;
  struct Case {
    const char* name;
    Chip chip;
    std::vector<sim::Fault> faults;
    bool erase;
    const char* question;
    const char* outcome;
  } cases[] = {
      {"a write that succeeds",
       Chip::H8_3052F,
       {},
       false,
       "書込み中です。中断しますか？",
       "書き込みが成功しました。"},
      {"a write that fails",
       Chip::H8_3048F,
       {silent},
       false,
       "書込み中です。中断しますか？",
       "H8から応答がありません。005"},
      {"an erase", Chip::H8_3052F, {}, true, "消去中です。中断しますか？", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.chip, 20.0, c.faults);
    if (c.erase) b.dialogs_.answers.push_back(Answer::Yes);  // erase the whole flash
    b.wrapped_->at_write = 3;
    // The close comes as a click does, while the write goes on.
    b.wrapped_->action = [&] {
      QTimer::singleShot(0, b.window_.get(), [&] { b.window_->close(); });
    };
    std::optional<std::size_t> question;
    b.dialogs_.on_message = [&](const testing::ShownMessage& m) {
      if (m.text != QString::fromUtf8(c.question)) return;
      question = b.dialogs_.messages.size() - 1;
      // The user leaves it open: the window's events run meanwhile.
      QElapsedTimer t;
      t.start();
      while (!b.dialogs_.Closed(*question) && t.elapsed() < 20000) {
        // Posted events straight away too: this runs inside the delivery of one.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
    };
    if (c.erase) {
      Find<QAction>(*b.window_, "C_Erase")->trigger();
      testing::WaitForWrite(*b.window_);
    } else {
      b.PressWrite();
    }
    ASSERT_TRUE(question.has_value());
    ASSERT_EQ(b.dialogs_.closed_questions.size(), 1u) << "the question outlived its write";
    const auto [closed, shown_by_then] = b.dialogs_.closed_questions[0];
    EXPECT_EQ(closed, *question);
    // Nothing was shown after the question before it closed.
    EXPECT_EQ(shown_by_then, *question + 1);
    ASSERT_GT(b.dialogs_.messages.size(), shown_by_then);
    if (c.outcome != nullptr) {
      EXPECT_EQ(b.dialogs_.messages[shown_by_then].text, QString::fromUtf8(c.outcome));
    }
    EXPECT_TRUE(b.window_->isVisible());
    EXPECT_FALSE(b.window_->CloseRequested());
    EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
    EXPECT_TRUE(b.fatal_.empty());
  }
}

// A flash file that cannot be loaded is found before the board is talked
// to: its error and why, nothing sent, and the window stays for another try.
TEST(WriteEnds, AFileThatCannotBeLoadedIsToldBeforeThePortIsOpened) {
  struct Case {
    const char* name;
    std::string text;    // the file's contents; empty: no file
    const char* reason;  // in the box's second text, in the window's words
  } cases[] = {
      {"missing", "", "bad.mot を開けません（ファイルもデバイスもありません）"},
      // The other formats are refused in their reader's words.
      {"Intel HEX with a wrong checksum",
       ":10000000000102030405060708090A0B0C0D0E0F77\n:00000001FF\n",
       "1 行目: レコードのチェックサムは 0x77 ですが"},
      {"an ELF that is no linked program",
       std::string("\x7f"
                   "ELF\x01\x02\x01",
                   7) +
           std::string(64, '\0'),
       "ELF"},
      // A raw binary is not guessed, and the window has no base for one.
      {"no known format",
       std::string("\x00\x01\x02\xFF\xFE"
                   "binary",
                   10),
       "ファイルはウィンドウが読める形式（Sレコード、Intel HEX、ELF (H8/300)、COFF (H8/300、"
       "H8/300H)）のどれでもありません。生のバイナリはベース・アドレスが要るため、"
       "ウィンドウでは読めません"},
      {"no end record", "S10500100102E7\n",
       "2 行目: 終わりのレコードの前にファイルが終わっています"},
      // The window takes no damaged record: the box names its line and sums.
      {"wrong checksum", "S10500100102E6\nS9030000FC\n",
       "1 行目: レコードのチェックサムは 0xE6 ですが、そのバイトからは 0xE7 になります"},
      {"a line not beginning with S", "X10500100102E7\nS9030000FC\n",
       "1 行目: 行が 'X' で始まっています。レコードは S で始まります"},
  };
  for (const Case& c : cases) {
    Bench b(Chip::H8_3052F);
    const std::string path = b.folder_.path().toStdString() + "/bad.mot";
    if (!c.text.empty()) std::ofstream(path, std::ios::binary) << c.text;
    auto* text1 = Find<QLineEdit>(*b.window_, "Text1");
    text1->setText(QString::fromStdString(path));
    b.PressWrite();
    ASSERT_FALSE(b.dialogs_.messages.empty()) << c.name;
    const QString shown = b.dialogs_.messages.back().text;
    EXPECT_TRUE(shown.startsWith("Error at SetRomImage ")) << c.name << ": " << shown.toStdString();
    // What is wrong with the file is the box's second text.
    const QString detail = b.dialogs_.messages.back().detail;
    EXPECT_TRUE(detail.contains(QString::fromUtf8(c.reason)))
        << c.name << ": " << detail.toStdString();
    for (const auto& m : b.dialogs_.messages) EXPECT_NE(m.text, kReminder) << c.name;
    EXPECT_EQ(b.port_->opens, 0) << c.name;
    EXPECT_TRUE(b.fatal_.empty()) << c.name;
    EXPECT_TRUE(b.window_->isVisible()) << c.name;
    EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled()) << c.name;
  }
}

// A file whose data lie past the chip's flash: what is left out is named
// in Text2 before the reminder; a file that leaves the flash erased ends
// with "no data" before the port is opened, and the window stays open.
TEST(WriteEnds, DataPastTheFlashAreNamedAndAnErasedFlashIsNoData) {
  const QString kNoData = QString::fromUtf8("書き込むデータがありません。");
  struct Case {
    Chip chip;
    std::map<uint32_t, uint8_t> bytes;
    const char* named;  // in Text2 as the reminder is shown
    bool written;
  };
  const Case cases[] = {
      {Chip::H8_3048F, {{0x70000, 0x12}, {0x70001, 0x34}}, "0x070000～0x070001 の 2 バイト", false},
      {Chip::H8_3052F, {{0x80000, 0x12}}, "0x080000～0x080000 の 1 バイト", false},
      {Chip::H8_3067F, {{0x1FFFF, 0x12}, {0x20000, 0x34}}, "0x020000～0x020000 の 1 バイト", true},
      {Chip::H8_3069F, {{0x100, 0xFF}}, nullptr, false},
  };
  for (const Case& c : cases) {
    const char* name = RowOf(c.chip).name.data();
    Bench b(c.chip);
    const std::string path = b.folder_.path().toStdString() + "/outside.mot";
    std::ofstream(path) << test::SRecordFile(c.bytes, '2');
    Find<QLineEdit>(*b.window_, "Text1")->setText(QString::fromStdString(path));
    QString text2_at_reminder;
    b.dialogs_.on_message = [&](const testing::ShownMessage& m) {
      if (m.text == kReminder) {
        text2_at_reminder = Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText();
      }
    };
    if (c.chip == Chip::H8_3069F) b.dialogs_.answers.push_back(Answer::Yes);
    b.PressWrite();
    ASSERT_FALSE(b.dialogs_.messages.empty()) << name;
    const QString text2 = Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText();
    if (c.named) {
      EXPECT_TRUE((c.written ? text2_at_reminder : text2).contains(QString::fromUtf8(c.named)))
          << name << ": " << text2.toStdString() << text2_at_reminder.toStdString();
    }
    EXPECT_TRUE(b.fatal_.empty()) << name;
    EXPECT_TRUE(b.window_->isVisible()) << name;
    EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled()) << name;
    if (c.written) {
      EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << name;
      EXPECT_EQ(b.port_->target().Flash().at(0x1FFFF), 0x12) << name;
      continue;
    }
    EXPECT_EQ(b.dialogs_.messages.back().text, kNoData) << name;
    EXPECT_FALSE(b.dialogs_.messages.back().detail.isEmpty()) << name;
    for (const auto& m : b.dialogs_.messages) EXPECT_NE(m.text, kReminder) << name;
    EXPECT_EQ(b.port_->opens, 0) << name;
  }
}

// A small ELF for the H8/300 as a linker would leave it: one PT_LOAD
// program header per segment, its bytes placed at its physical address.
struct ElfSegment {
  uint32_t paddr;
  std::vector<uint8_t> bytes;
  uint32_t bss = 0;  // memory beyond the file bytes
};
std::string ElfFile(const std::vector<ElfSegment>& segments) {
  auto put = [](std::string& s, std::size_t at, uint32_t v, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) s[at + i] = static_cast<char>(v >> (8 * (size - 1 - i)));
  };
  std::string s(52 + 32 * segments.size(), '\0');
  s.replace(0, 7,
            "\x7f"
            "ELF\x01\x02\x01");
  put(s, 16, 2, 2);   // an executable
  put(s, 18, 46, 2);  // EM_H8_300
  put(s, 20, 1, 4);
  put(s, 28, 52, 4);
  put(s, 40, 52, 2);
  put(s, 42, 32, 2);
  put(s, 44, static_cast<uint32_t>(segments.size()), 2);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfSegment& g = segments[i];
    const std::size_t at = 52 + 32 * i;
    const auto size = static_cast<uint32_t>(g.bytes.size());
    put(s, at, 1, 4);  // PT_LOAD
    put(s, at + 4, static_cast<uint32_t>(s.size()), 4);
    put(s, at + 8, g.paddr, 4);
    put(s, at + 12, g.paddr, 4);
    put(s, at + 16, size, 4);
    put(s, at + 20, size + g.bss, 4);
    s.append(g.bytes.begin(), g.bytes.end());
  }
  return s;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// blink.coff with the physical address of one section moved: the same
// program, linked to load that section elsewhere.
std::string CoffWithSectionAt(const std::string& section, uint32_t paddr) {
  std::string s = ReadWhole(std::string(KAKIKOMI_FIXTURES_DIR) + "/h8prog/blink.coff");
  auto u16 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) << 8 |
                                 static_cast<uint8_t>(s[at + 1]));
  };
  const uint32_t sections = u16(2);
  const std::size_t table = 20 + u16(16);
  for (uint32_t i = 0; i < sections; ++i) {
    const std::size_t at = table + 40 * i;
    if (s.compare(at, section.size(), section) != 0 || s[at + section.size()] != '\0') continue;
    for (int b = 0; b < 4; ++b) s[at + 8 + b] = static_cast<char>(paddr >> (8 * (3 - b)));
    return s;
  }
  ADD_FAILURE() << "blink.coff has no section " << section;
  return s;
}

// The window writes every format the loader tells by content: the board's
// flash then holds what the S-records of the same link hold.
TEST(WriteFormats, IntelHexElfAndCoffAreWrittenAsTheirImages) {
  const std::string fixtures = KAKIKOMI_FIXTURES_DIR;
  std::vector<uint8_t> code(300), table(40);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    const char* name;
    std::string file;       // the file written
    std::string reference;  // S-records of the same image
  } cases[] = {
      {"Intel HEX", ReadWhole(fixtures + "/h8prog/blink.hex"),
       ReadWhole(fixtures + "/h8prog/blink.mot")},
      {"COFF", ReadWhole(fixtures + "/h8prog/blink.coff"),
       ReadWhole(fixtures + "/h8prog/blink.mot")},
      {"COFF with a section loaded apart from where it runs",
       ReadWhole(fixtures + "/coff/sections.coff"), ReadWhole(fixtures + "/coff/sections.mot")},
      // The bss of a segment is not written: the cells after its bytes stay erased.
      {"ELF", ElfFile({{0x100, code, 0x80}, {0x8000, table}}), ""},
  };
  std::map<uint32_t, uint8_t> elf_bytes;
  for (std::size_t i = 0; i < code.size(); ++i) elf_bytes[0x100 + i] = code[i];
  for (std::size_t i = 0; i < table.size(); ++i) elf_bytes[0x8000 + i] = table[i];
  cases[3].reference = test::SRecordFile(elf_bytes, '2');

  for (const Case& c : cases) {
    Bench b(Chip::H8_3052F);
    const std::string dir = b.folder_.path().toStdString();
    const std::string path = dir + "/program", reference = dir + "/reference.mot";
    std::ofstream(path, std::ios::binary) << c.file;
    std::ofstream(reference, std::ios::binary) << c.reference;
    ImageState want;
    ASSERT_TRUE(SetRomImage(want, reference).ok) << c.name;
    Find<QLineEdit>(*b.window_, "Text1")->setText(QString::fromStdString(path));
    b.PressWrite();
    ASSERT_EQ(b.dialogs_.messages.back().text, kSuccess)
        << c.name << ": " << b.dialogs_.messages.back().detail.toStdString();
    const auto& flash = b.port_->target().Flash();
    const uint32_t size = RowOf(Chip::H8_3052F).flash_size;
    ASSERT_EQ(flash.size(), size) << c.name;
    for (uint32_t a = 0; a < size; ++a) {
      ASSERT_EQ(flash[a], want.ImageBuffer[a]) << c.name << " at 0x" << std::hex << a;
    }
    EXPECT_EQ(b.settings_->ReadIniString("File", "FLASHFileName"), path) << c.name;
  }
}

// Data past the flash are named by their place in the file's own terms, and
// a file that leaves the flash erased is "no data", whatever the format.
TEST(WriteFormats, DataPastTheFlashAndNoDataInEveryFormat) {
  const QString kNoData = QString::fromUtf8("書き込むデータがありません。");
  struct Case {
    const char* name;
    std::string file;
    const char* named;  // in Text2; nullptr: the write ends with no data
  } cases[] = {
      // A segment past the 3048F's 128 kB: the rest is written.
      {"ELF", ElfFile({{0x100, {1, 2, 3}}, {0x20000, {4, 5}}}),
       "セグメント 2: 0x020000～0x020001 の 2 バイトは H8/3048F のフラッシュ (128kB) の外"},
      {"COFF", CoffWithSectionAt(".table", 0x20000),
       "セクション 3: 0x020000～0x02000F の 16 バイトは H8/3048F"},
      // An extended linear address record moves the data record of line 3
      // to 0x20000.
      {"Intel HEX", ":020100000102FA\n:020000040002F8\n:020000000405F5\n:00000001FF\n",
       "3行目: 0x020000～0x020001 の 2 バイトは H8/3048F"},
      {"ELF of bss only", ElfFile({{0x100, {}, 0x200}, {0x400, {}, 0x10}}), nullptr},
      {"Intel HEX of erased bytes", ":02000000FFFF00\n:00000001FF\n", nullptr},
  };
  for (const Case& c : cases) {
    Bench b(Chip::H8_3048F);
    const std::string path = b.folder_.path().toStdString() + "/program";
    std::ofstream(path, std::ios::binary) << c.file;
    Find<QLineEdit>(*b.window_, "Text1")->setText(QString::fromStdString(path));
    // The write's own lines take Text2 later; what was left out is in it
    // while the reminder is up.
    QString text2;
    b.dialogs_.on_message = [&](const testing::ShownMessage& m) {
      if (m.text == kReminder) text2 = Find<QPlainTextEdit>(*b.window_, "Text2")->toPlainText();
    };
    b.PressWrite();
    ASSERT_FALSE(b.dialogs_.messages.empty()) << c.name;
    if (!c.named) {
      EXPECT_EQ(b.dialogs_.messages.back().text, kNoData) << c.name;
      EXPECT_EQ(b.port_->opens, 0) << c.name;
      continue;
    }
    EXPECT_TRUE(text2.contains(QString::fromUtf8(c.named)))
        << c.name << ": " << text2.toStdString();
    EXPECT_EQ(b.dialogs_.messages.back().text, kSuccess) << c.name;
  }
}

// Mon0.ini that became unreadable after start-up stops a write or an erase
// before the port opens, with the box start-up shows; whether it was so when
// the command was given or became so while the reminder was up.
TEST(WriteEnds, SettingsThatCannotBeReadStopTheWriteBeforeThePort) {
  struct Case {
    const char* name;
    bool erase;
    bool during_reminder;
  } cases[] = {
      {"write", false, false},
      {"write, during the reminder", false, true},
      {"erase", true, false},
      {"erase, during the reminder", true, true},
  };
  for (const Case& c : cases) {
    Bench b(Chip::H8_3052F);
    const std::string ini = b.settings_->IniPath;
    auto make_unreadable = [&] {
      std::filesystem::remove(ini);
      ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    };
    if (c.during_reminder) {
      b.dialogs_.on_message = [&](const testing::ShownMessage& m) {
        if (m.text == kReminder) make_unreadable();
      };
    } else {
      make_unreadable();
    }
    ::testing::internal::CaptureStderr();
    if (c.erase) {
      b.dialogs_.answers.push_back(Answer::Yes);
      Find<QAction>(*b.window_, "C_Erase")->trigger();
      testing::WaitForWrite(*b.window_);
    } else {
      b.PressWrite();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(b.dialogs_.messages.empty()) << c.name;
    const testing::ShownMessage& last = b.dialogs_.messages.back();
    EXPECT_TRUE(last.text.startsWith(QString::fromUtf8("設定ファイルを読めません。\n")))
        << c.name << ": " << last.text.toStdString();
    EXPECT_TRUE(last.text.contains(QString::fromStdString(ini + " is a FIFO"))) << c.name;
    EXPECT_NE(err.find(ini + " is a FIFO"), std::string::npos) << c.name << ": " << err;
    // Only a file that became unreadable after the reminder lets it show.
    const std::vector<QString> texts = b.dialogs_.Texts();
    EXPECT_EQ(texts.end() - std::find(texts.begin(), texts.end(), kReminder),
              c.during_reminder ? 2 : 0)
        << c.name;
    EXPECT_EQ(b.port_->opens, 0) << c.name;
    EXPECT_EQ(b.wrapped_->writes, 0) << c.name;
    EXPECT_TRUE(b.fatal_.empty()) << c.name;
    EXPECT_TRUE(b.window_->isVisible()) << c.name;
    EXPECT_FALSE(b.window_->Writing()) << c.name;
    EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled()) << c.name;
    EXPECT_TRUE(Find<QAction>(*b.window_, "C_Erase")->isEnabled()) << c.name;
  }
}

// The force question's Enter: Yes takes over only a port that something
// holds; a device missing or refused cannot be forced, so Enter there
// leads to RS232の設定. A forced opening that fails has its box and leaves
// the window as a file that would not load does, ready for another write.
TEST(WriteEnds, TheForceQuestionAndAForcedOpeningThatFails) {
  struct Case {
    const char* reason;
    Answer by_enter;
  } cases[] = {{"No such file or directory", Answer::No},
               {"Permission denied", Answer::No},
               {"Input/output error", Answer::No},
               {"Device or resource busy", Answer::Yes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Bench b(Chip::H8_3067F);
    b.port_->fail_open = c.reason;
    b.dialogs_.answers.push_back(Answer::Yes);  // force it: nothing this program holds
    b.PressWrite();
    ASSERT_EQ(b.dialogs_.messages.size(), 3u);
    EXPECT_EQ(b.dialogs_.messages[1].text,
              QString::fromUtf8("設定のポートを開くことが出来ません。強制的に開きますか？"));
    EXPECT_EQ(b.dialogs_.messages[1].by_enter, c.by_enter);
    EXPECT_EQ(b.dialogs_.messages.back().text,
              QString::fromUtf8("通信ポートのオープンに失敗しました。"));
    EXPECT_EQ(b.dialogs_.messages.back().icon, Icon::Exclamation);
    EXPECT_TRUE(b.fatal_.empty());
    EXPECT_TRUE(b.window_->isVisible());
    EXPECT_FALSE(b.window_->Writing());
    EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
    EXPECT_TRUE(Find<QAction>(*b.window_, "C_Erase")->isEnabled());
    EXPECT_EQ(b.port_->opens, 0);
  }
}

// Both boxes of a port that will not open keep their words and tell, as
// their second text, the device, the system's reason and what to do.
TEST(WriteEnds, ThePortBoxesSayWhichDeviceFailedAndWhy) {
  struct Case {
    const char* reason;
    const char* said;  // the reason, in the window's words
    // A part of each box's detail; nullptr: no hint beyond the reason. The
    // question's No opens the serial settings; after its Yes the program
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
  const QString force =
      QString::fromUtf8("設定のポートを開くことが出来ません。強制的に開きますか？");
  const QString failed = QString::fromUtf8("通信ポートのオープンに失敗しました。");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Bench b(Chip::H8_3067F);
    b.port_->fail_open = c.reason;
    b.dialogs_.answers.push_back(Answer::Yes);  // force it: nothing to force
    b.PressWrite();
    ASSERT_EQ(b.dialogs_.messages.size(), 3u);
    const testing::ShownMessage& question = b.dialogs_.messages[1];
    const testing::ShownMessage& notice = b.dialogs_.messages[2];
    EXPECT_EQ(question.text, force);
    EXPECT_EQ(question.buttons, Buttons::YesNo);
    EXPECT_EQ(notice.text, failed);
    EXPECT_EQ(notice.icon, Icon::Exclamation);
    for (const auto& [box, hint] :
         {std::pair{&question, c.question_hint}, std::pair{&notice, c.notice_hint}}) {
      const QString& detail = box->detail;
      EXPECT_TRUE(
          detail.startsWith(QString::fromUtf8((std::string("/dev/ttyUSB0: ") + c.said).c_str())))
          << detail.toStdString();
      if (hint != nullptr) {
        EXPECT_TRUE(detail.contains(QString::fromUtf8(hint))) << detail.toStdString();
      } else {
        EXPECT_FALSE(detail.contains('\n')) << detail.toStdString();
      }
    }
  }
}

// A writer program that is not there is named with the folder it was
// looked for in.
TEST(WriteEnds, AMissingWriterIsNamedWithItsFolder) {
  Bench b(Chip::H8_3052F);
  b.UseWriters("");
  b.PressWrite();
  EXPECT_EQ(b.result_.id, OutcomeId::WriterUnreadable);
  const QString detail = b.dialogs_.messages.back().detail;
  EXPECT_TRUE(detail.contains(b.folder_.path() + QString::fromUtf8(" に探しました。")))
      << detail.toStdString();
  EXPECT_TRUE(detail.contains("RAMWR52.MOT")) << detail.toStdString();
}

TEST(WriteEnds, AFailedWriteReportsItsOutcomeAndWriteIsLiveAgain) {
  // The board is a 3048F but the menu says 3069F: its boot mode answers
  // 0x55 with 0xAA, not the 0xE6 the 3069F's boot program gives.
  Bench b(Chip::H8_3048F);
  Find<QAction>(*b.window_, "C_Num(3)")->trigger();
  b.dialogs_.answers.push_back(Answer::Yes);
  b.PressWrite();
  EXPECT_EQ(b.result_.code, 3);
  EXPECT_EQ(b.dialogs_.messages.back().text,
            QString::fromUtf8("エラーが発生しました。もう一度最初からお願いします。002"));
  EXPECT_FALSE(b.port_->is_open());
  EXPECT_EQ(b.window_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
  EXPECT_TRUE(b.window_->picture1()->lines().empty());
}

// The outcome's box keeps its message and gives, as its second text, what
// to check; a write that worked has none.
TEST(WriteEnds, TheOutcomeBoxSaysWhatToCheck) {
  struct Case {
    Chip board;
    int menu;  // the CPU menu's item chosen; -1: the board's own
    std::vector<sim::Fault> faults;
    const char* detail_part;  // nullptr: no second text
  };
  sim::Fault silent_match;
  silent_match.step = sim::FaultStep::Match;
  sim::Fault silent_data;
  silent_data.step = sim::FaultStep::Data;
  sim::Fault wrong_55;
  std::string fault_error;
  ASSERT_TRUE(sim::ParseFault("55=wrong:42", &wrong_55, &fault_error)) << fault_error;
  const Case cases[] = {
      {Chip::H8_3052F, -1, {}, nullptr},
      {Chip::H8_3052F, -1, {silent_match}, "ブート・モードのスイッチ"},
      // The board answers 0x55 as the writer chips do.
      {Chip::H8_3048F,
       3,
       {},
       "ボードは H8/3048F、H8/3052F、H8/3067F の応答をしています。CPU メニューは H8/3069F です。"},
      // An answer no chip gives.
      {Chip::H8_3052F, -1, {wrong_55}, "ボードのチップは CPU メニューの H8/3052F ですか？"},
      {Chip::H8_3052F, -1, {silent_data}, "書込みの途中でボードの応答が止まりました。"},
  };
  for (const Case& c : cases) {
    Bench b(c.board, 20.0, c.faults);
    if (c.menu >= 0) {
      Find<QAction>(*b.window_, QString("C_Num(%1)").arg(c.menu).toStdString().c_str())->trigger();
      b.dialogs_.answers.push_back(Answer::Yes);
    }
    b.PressWrite();
    const testing::ShownMessage& box = b.dialogs_.messages.back();
    EXPECT_EQ(box.text.toStdString(), std::string(b.result_.message));
    if (c.detail_part == nullptr) {
      EXPECT_TRUE(b.result_.success);
      EXPECT_EQ(box.detail, QString());
    } else {
      EXPECT_FALSE(b.result_.success);
      EXPECT_TRUE(box.detail.contains(QString::fromUtf8(c.detail_part)))
          << box.detail.toStdString();
    }
  }
}

TEST(WriteEnds, ASilentTargetLeavesTheWindowItsEventsWhileTheWriteWaits) {
  sim::Fault silent;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("ready=silence", &silent, &error)) << error;
  Bench b(Chip::H8_3048F, 20.0, {silent});
  b.PressWrite();
  EXPECT_EQ(b.dialogs_.messages.back().text, QString::fromUtf8("H8から応答がありません。005"));
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
}

// A board that vanishes mid-write: one outcome box, the chip's words and,
// beside them, that the serial device went away and why; no send question.
TEST(WriteEnds, ABoardThatVanishesIsToldBesideTheChipsMessage) {
  sim::Fault hangup;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("clock=hangup", &hangup, &error)) << error;
  Bench b(Chip::H8_3052F, 20.0, {hangup});
  b.PressWrite();
  ASSERT_FALSE(b.dialogs_.messages.empty());
  for (const auto& m : b.dialogs_.messages) {
    EXPECT_NE(m.buttons, Buttons::AbortRetryIgnore) << "a send question on a line that is gone";
  }
  const QString text = b.dialogs_.messages.back().text;
  EXPECT_TRUE(text.startsWith(QString::fromUtf8(b.result_.message.data(),
                                                static_cast<qsizetype>(b.result_.message.size()))))
      << text.toStdString();
  EXPECT_TRUE(text.contains(
      QString::fromUtf8("シリアル・デバイスが外れました（the simulated board hung up）")))
      << text.toStdString();
  EXPECT_FALSE(b.result_.success);
  EXPECT_FALSE(b.port_->is_open());
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
}

// A termination signal ends a write where it is, with nobody asked: a box
// before the port is open (the 3069F's clock question, on the write's
// thread) lets the port never open, a signal mid-write closes it, and
// either way the program's status is 128 + the signal.
TEST(WriteEnds, ATerminationSignalEndsTheWriteWithItsStatus) {
  struct Case {
    const char* name;
    Chip chip;
    int signal;
    bool at_clock_question;  // else in the middle of the download
  } cases[] = {{"clock question, SIGHUP", Chip::H8_3069F, SIGHUP, true},
               {"mid-write, SIGTERM", Chip::H8_3052F, SIGTERM, false},
               {"mid-write, SIGINT", Chip::H8_3048F, SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.chip);
    if (c.at_clock_question) {
      b.dialogs_.on_message = [&](const testing::ShownMessage& m) {
        if (m.buttons == Buttons::YesNo) EndOnTermination(*b.window_, c.signal);
      };
      b.dialogs_.answers.push_back(Answer::Yes);  // what a person would have said
    } else {
      b.wrapped_->at_write = 200;
      b.wrapped_->action = [&] { EndOnTermination(*b.window_, c.signal); };
    }
    b.PressWrite();
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.window_->isVisible());
    EXPECT_EQ(b.window_->SignalExitStatus(), 128 + c.signal);
    EXPECT_EQ(b.port_->opens, c.at_clock_question ? 0 : 1);
    EXPECT_EQ(b.port_->opens, b.port_->closes);
    for (const auto& m : b.dialogs_.messages) {
      EXPECT_NE(m.text, QString::fromUtf8("書込み中です。中断しますか？"));
      EXPECT_NE(m.text, kSuccess);
    }
    EXPECT_TRUE(b.fatal_.empty());
    if (!c.at_clock_question) {
      EXPECT_LT(b.wrapped_->writes, 210) << "the write went on";
    }
  }
}

TEST(WriteEnds, ClosingTheWindowMidWriteClosesThePortThenTheWindow) {
  Bench b(Chip::H8_3052F);
  b.wrapped_->at_write = 200;  // well into the download
  b.wrapped_->action = [&] { b.window_->close(); };
  b.dialogs_.answers.push_back(Answer::Yes);  // 書込み中です。中断しますか？
  b.PressWrite();
  EXPECT_GE(b.wrapped_->writes, 200);
  EXPECT_FALSE(b.window_->isVisible());
  EXPECT_FALSE(b.port_->is_open());
  EXPECT_EQ(b.port_->opens, b.port_->closes);
  for (const auto& m : b.dialogs_.messages) EXPECT_NE(m.text, kSuccess);
  EXPECT_TRUE(b.fatal_.empty());
  // Nothing more went out once the write stopped.
  const int sent = b.wrapped_->writes;
  QCoreApplication::processEvents();
  EXPECT_EQ(b.wrapped_->writes, sent);
}

}  // namespace
}  // namespace kakikomi::app
