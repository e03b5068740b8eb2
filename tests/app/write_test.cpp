// Whole writes through the Qt window against the simulated target in
// virtual time: the write's reports posted to the window's thread and
// drawn (Picture1's pixels, Text2, Label1(7), the pointer), the boxes and
// dialogs a write brings up answered through the Qt controls, and the
// window's close box and the signals during a write. The rules of each
// path are the window logic's, tested with no toolkit in tests/window.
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
  return {blocks, size, chip == Chip::H8_3048F ? 1.46f : 0.73f, row.erased_blocks_left_out};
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

QString EraseQuestion(Chip chip) {
  return QString::fromUtf8(RowOf(chip).name.data()) +
         QString::fromUtf8(" のフラッシュの全バイトを消去します。よろしいですか？");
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
  // Offered again once the write has ended.
  EXPECT_TRUE(Find<QAction>(*b.window_, "C_Erase")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(*b.window_, "Write0")->isEnabled());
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

// The rate a write runs at is shown in Label1(7) as it goes, and C_Fast
// raises it. (Which rate the cap [Write] MaxRate chooses is the window
// logic's: tests/window.)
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
