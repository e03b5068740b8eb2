// The main window Flash: start-up from the settings file, the CPU menu, the
// File and Write commands, and ending it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <sstream>

#include "app/flash_window.h"
#include "app/logic/window_operator.h"
#include "app/picture1.h"
#include "app/program.h"
#include "scripted_dialogs.h"
#include "serial/serial_link.h"
#include "settings/program_folder.h"
#include "tests/window/file_filter_cases.h"

namespace kakikomi::app {
namespace {

using testing::Find;
using testing::ScriptedDialogs;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FlashTest : public ::testing::Test {
 protected:
  std::string Ini() const { return IniPathFor(folder_.path().toStdString()); }
  std::unique_ptr<Flash> Open() {
    auto w = std::make_unique<Flash>(settings_, dialogs_);
    dialogs_.SetMainWindow(w.get());
    w->Load();
    w->show();
    return w;
  }
  static std::vector<bool> Checks(Flash& w) {
    std::vector<bool> checks;
    for (int i = 0; i < 4; ++i) {
      checks.push_back(
          Find<QAction>(w, QString("C_Num(%1)").arg(i).toUtf8().constData())->isChecked());
    }
    return checks;
  }
  static QStringList Shown(Flash& w) {
    return {Find<QLineEdit>(w, "Text3(1)")->text(), Find<QLabel>(w, "Label1(2)")->text(),
            Find<QLabel>(w, "Label1(3)")->text(), Find<QLabel>(w, "Label1(4)")->text()};
  }

  QTemporaryDir folder_;
  Settings settings_{IniPathFor(folder_.path().toStdString())};
  ScriptedDialogs dialogs_;
};

TEST_F(FlashTest, FirstStartWithNoSettingsFile) {
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "FLASH");
  EXPECT_EQ(Checks(*w), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Shown(*w), (QStringList{"H8/3048F", "0", "64kB", "128kB"}));
  EXPECT_EQ(Find<QLineEdit>(*w, "Text1")->text(), "???");
  EXPECT_EQ(w->logic().CpuIndex, 0);
  // Reading alone does not make the file.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Ini())));
}

TEST_F(FlashTest, ControlsCarryTheirCaptions) {
  auto w = Open();
  EXPECT_EQ(Find<QMenu>(*w, "C_Sel")->title(), QString::fromUtf8("CPU(&C)"));
  QStringList items;
  for (int i = 0; i < 4; ++i)
    items << Find<QAction>(*w, QString("C_Num(%1)").arg(i).toUtf8().constData())->text();
  EXPECT_EQ(items, (QStringList{"3048F", "3052F", "3067F", "3069F"}));
  EXPECT_EQ(Find<QPushButton>(*w, "File")->text(), QString::fromUtf8("ファイルの指定"));
  EXPECT_EQ(Find<QPushButton>(*w, "Write0")->text(), QString::fromUtf8("書込み"));
  EXPECT_EQ(Find<QPushButton>(*w, "Cancel")->text(), "End");
  EXPECT_EQ(Find<QLabel>(*w, "Label1(0)")->text(), QString::fromUtf8("書込みファイル名"));
  EXPECT_EQ(Find<QLabel>(*w, "Label1(1)")->text(), QString::fromUtf8("書込みバイト数"));
  EXPECT_TRUE(Find<QLineEdit>(*w, "Text3(1)")->font().bold());
  EXPECT_EQ(w->palette().color(QPalette::Window), QColor(128, 255, 255));
  // Fixed size in twips: 4485 x 2955, and the bar 3075 x 165.
  const int dpi = w->logicalDpiX();
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_EQ(w->width(), qRound(4485.0 * dpi / 1440));
  EXPECT_EQ(Find<QWidget>(*w, "Picture1")->width(), qRound(3075.0 * dpi / 1440));
  EXPECT_EQ(Find<QWidget>(*w, "Picture1")->height(), qRound(165.0 * w->logicalDpiY() / 1440));
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(FlashTest, MenuChoiceIsStoredAtOnceAndRestored) {
  {
    auto w = Open();
    Find<QAction>(*w, "C_Num(1)")->trigger();
    EXPECT_EQ(ReadFile(Ini()), "[CPU]\nCPUName= 1\n");
    EXPECT_EQ(Checks(*w), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(Shown(*w), (QStringList{"H8/3052F", "0", "256kB", "512kB"}));
    // Choosing the checked item again keeps exactly one check mark.
    Find<QAction>(*w, "C_Num(1)")->trigger();
    EXPECT_EQ(Checks(*w), (std::vector<bool>{false, true, false, false}));
  }
  auto again = Open();
  EXPECT_EQ(again->logic().CpuIndex, 1);
  EXPECT_EQ(Checks(*again), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(Shown(*again), (QStringList{"H8/3052F", "0", "256kB", "512kB"}));
  // Each item chooses its own chip.
  for (int i = 0; i < 4; ++i) {
    Find<QAction>(*again, QString("C_Num(%1)").arg(i).toUtf8().constData())->trigger();
    std::vector<bool> want(4, false);
    want[static_cast<std::size_t>(i)] = true;
    EXPECT_EQ(Checks(*again), want) << i;
    EXPECT_EQ(Find<QLineEdit>(*again, "Text3(1)")->text().toStdString(),
              kChips[static_cast<std::size_t>(i)].name);
  }
}

TEST_F(FlashTest, FastWriteSitsBelowASeparatorIsStoredAtOnceAndRestored) {
  {
    auto w = Open();
    const QList<QAction*> items = Find<QMenu>(*w, "C_Sel")->actions();
    ASSERT_EQ(items.size(), 9);  // the check after the write and the erase follow
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->objectName(), "C_Fast");
    auto* fast = Find<QAction>(*w, "C_Fast");
    EXPECT_EQ(fast->text(), QString::fromUtf8("高速書込み(&F)"));
    EXPECT_TRUE(fast->isCheckable());
    EXPECT_FALSE(fast->isChecked());  // absent: off
    EXPECT_FALSE(w->logic().FastWrite);
    fast->trigger();
    EXPECT_TRUE(fast->isChecked());
    EXPECT_TRUE(w->logic().FastWrite);
    EXPECT_EQ(ReadFile(Ini()), "[Write]\nFast= 1\n");
    // The chip's check marks are not touched.
    EXPECT_EQ(Checks(*w), (std::vector<bool>{true, false, false, false}));
  }
  {
    auto again = Open();
    EXPECT_TRUE(again->logic().FastWrite);
    EXPECT_TRUE(Find<QAction>(*again, "C_Fast")->isChecked());
    Find<QAction>(*again, "C_Fast")->trigger();
    EXPECT_FALSE(again->logic().FastWrite);
    EXPECT_EQ(ReadFile(Ini()), "[Write]\nFast= 0\n");
  }
  auto off = Open();
  EXPECT_FALSE(Find<QAction>(*off, "C_Fast")->isChecked());
}

TEST_F(FlashTest, VerifySitsBelowFastIsOnByDefaultStoredAtOnceAndRestored) {
  {
    auto w = Open();
    const QList<QAction*> items = Find<QMenu>(*w, "C_Sel")->actions();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[6]->objectName(), "C_Verify");
    // The erase stands apart from the choices, below a separator of its own,
    // and is a command, not a choice.
    EXPECT_TRUE(items[7]->isSeparator());
    EXPECT_EQ(items[8]->objectName(), "C_Erase");
    EXPECT_EQ(items[8]->text(), QString::fromUtf8("消去(&E)"));
    EXPECT_FALSE(items[8]->isCheckable());
    auto* verify = Find<QAction>(*w, "C_Verify");
    EXPECT_EQ(verify->text(), QString::fromUtf8("書込み後に照合(&V)"));
    EXPECT_TRUE(verify->isCheckable());
    EXPECT_TRUE(verify->isChecked());  // absent: on
    EXPECT_TRUE(w->logic().VerifyWrite);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Ini())));  // nothing stored until chosen
    verify->trigger();
    EXPECT_FALSE(verify->isChecked());
    EXPECT_FALSE(w->logic().VerifyWrite);
    EXPECT_EQ(ReadFile(Ini()), "[Write]\nVerify= 0\n");
    EXPECT_FALSE(Find<QAction>(*w, "C_Fast")->isChecked());
  }
  {
    auto again = Open();
    EXPECT_FALSE(again->logic().VerifyWrite);
    EXPECT_FALSE(Find<QAction>(*again, "C_Verify")->isChecked());
    Find<QAction>(*again, "C_Verify")->trigger();
    EXPECT_TRUE(again->logic().VerifyWrite);
    EXPECT_EQ(ReadFile(Ini()), "[Write]\nVerify= 1\n");
  }
  EXPECT_TRUE(Find<QAction>(*Open(), "C_Verify")->isChecked());
}

// The file dialog has an entry per format and "全て", and lists what each
// entry's patterns match: "全て" is every file, those without a dot in
// their name too (a linker's output often has none).
TEST_F(FlashTest, TheFileDialogsEntriesMatchTheirFiles) {
  auto w = Open();
  dialogs_.files.push_back(QString());
  QTest::mouseClick(Find<QPushButton>(*w, "File"), Qt::LeftButton);
  ASSERT_EQ(dialogs_.file_requests.size(), 1u);
  const QStringList entries = dialogs_.file_requests[0].filter.split(";;");
  ASSERT_EQ(entries.size(), 6);
  EXPECT_EQ(entries[0], QString::fromUtf8("ｿｰｽ ﾌｧｲﾙ (*.mot)"));
  EXPECT_EQ(entries[5], QString::fromUtf8("全て (*)"));
  auto patterns = [](const QString& entry) {
    const auto open = entry.indexOf('('), close = entry.lastIndexOf(')');
    return entry.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
  };
  for (const auto& c : kakikomi::window::testing::kFileFilterCases) {
    EXPECT_EQ(QDir::match(patterns(entries[c.entry]), c.name), c.listed)
        << entries[c.entry].toStdString() << " " << c.name;
  }
}

// 設定(&S)'s RS232の設定, with no write: its OK stores [COM] and the device
// chosen for the port; Cancel stores nothing. The system's ports are
// offered by-id names first, each with who holds it.
TEST_F(FlashTest, SerialSettingsFromTheMenuStoreComAndTheDeviceChosen) {
  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
  SerialDevice usb0;
  usb0.device = "/dev/ttyUSB0";
  usb0.by_id = {by_id};
  usb0.holders = {{4242, "minicom"}};
  SerialDevice acm0;
  acm0.device = "/dev/ttyACM0";
  const std::vector<SerialDevice> present{usb0, acm0};
  struct Case {
    const char* name;
    int port;              // RSSet(4) chosen
    int baud;              // RSSet(0) chosen
    const char* device;    // the RSDev item picked by its name; nullptr: none
    const char* typed;     // typed into RSDev instead; nullptr: nothing
    bool ok;               // 設定, else ｷｬﾝｾﾙ
    const char* expected;  // Mon0.ini afterwards
  } cases[] = {
      {"COM3 on its by-id name", 2, 9, by_id.c_str(), nullptr, true,
       "[COM]\nCOMPORT= 2\nBAUDRATE= 9\nDATASIZE= 1\nSTOPBIT= 0\nPARITY= 0\nXFLOW= 0\n"
       "RxCRLF= 0\nTxCRLF= 0\nCOM3=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n"},
      // From the menu the port need not change: the rate alone is stored.
      {"the same port, another rate", 0, 5, nullptr, nullptr, true,
       "[COM]\nCOMPORT= 0\nBAUDRATE= 5\nDATASIZE= 1\nSTOPBIT= 0\nPARITY= 0\nXFLOW= 0\n"
       "RxCRLF= 0\nTxCRLF= 0\n"},
      {"a device typed for COM1", 0, 3, nullptr, "/dev/ttyUSB9", true,
       "[COM]\nCOMPORT= 0\nBAUDRATE= 3\nDATASIZE= 1\nSTOPBIT= 0\nPARITY= 0\nXFLOW= 0\n"
       "RxCRLF= 0\nTxCRLF= 0\nCOM1=/dev/ttyUSB9\n"},
      {"cancel", 2, 9, "/dev/ttyACM0", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Ini().c_str());
    auto w = Open();
    std::array<std::string, 3> asked_for;
    w->SetPortLister([&](const std::array<std::string, 3>& com) {
      asked_for = com;
      return present;
    });
    QStringList items;
    dialogs_.dialog_scripts.push_back([&](QDialog& d) {
      auto* dev = Find<QComboBox>(d, "RSDev");
      for (int i = 0; i < dev->count(); ++i) items << dev->itemText(i);
      EXPECT_EQ(dev->currentText(), QString::fromStdString(DefaultComDevice(0)));
      Find<QComboBox>(d, "RSSet(4)")->setCurrentIndex(c.port);
      Find<QComboBox>(d, "RSSet(0)")->setCurrentIndex(c.baud);
      if (c.device != nullptr) {
        const int i = dev->findData(QString::fromUtf8(c.device));
        ASSERT_GE(i, 0);
        dev->setCurrentIndex(i);
        emit dev->activated(i);
        EXPECT_EQ(dev->currentText(), QString::fromUtf8(c.device));
      }
      if (c.typed != nullptr) dev->setEditText(QString::fromUtf8(c.typed));
      QTest::mouseClick(Find<QPushButton>(d, c.ok ? "CmdSet(0)" : "Cancel"), Qt::LeftButton);
    });
    Find<QAction>(*w, "S_Rsset32")->trigger();
    EXPECT_EQ(dialogs_.dialogs_shown.back(), "Rsset32");
    EXPECT_EQ(asked_for[0], DefaultComDevice(0));
    EXPECT_EQ(items, (QStringList{QString::fromStdString(by_id) +
                                      QString::fromUtf8("（pid 4242 (minicom) が使用中）"),
                                  QString::fromUtf8("/dev/ttyUSB0（pid 4242 (minicom) が使用中）"),
                                  "/dev/ttyACM0"}));
    EXPECT_EQ(dialogs_.messages.size(), 0u) << "a box about the port number";
    EXPECT_EQ(ReadFile(Ini()), c.expected);
    dialogs_.messages.clear();
  }
}

// The menu is there while a write runs too; what it stores is for the next
// write.
TEST_F(FlashTest, TheSettingsMenuSitsBesideTheCpuMenu) {
  auto w = Open();
  auto* menu = Find<QMenu>(*w, "S_Sel");
  EXPECT_EQ(menu->title(), QString::fromUtf8("設定(&S)"));
  EXPECT_EQ(Find<QAction>(*w, "S_Rsset32")->text(), QString::fromUtf8("RS232の設定(&R)..."));
  const auto actions = w->menuBar()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QString::fromUtf8("CPU(&C)"));
  EXPECT_EQ(actions[1]->menu(), menu);
}

TEST_F(FlashTest, FileDialogChoiceIsKeptAsItsFullPath) {
  auto w = Open();
  dialogs_.files.push_back(QString::fromUtf8("/home/user/src/a.mot"));
  QTest::mouseClick(Find<QPushButton>(*w, "File"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.file_requests.at(0).initial_name, "???");
  EXPECT_EQ(dialogs_.beeps, 1);
  EXPECT_EQ(Find<QLineEdit>(*w, "Text1")->text(), "/home/user/src/a.mot");
  EXPECT_EQ(w->logic().FlashFileName, "/home/user/src/a.mot");
  EXPECT_EQ(settings_.ReadIniString("File", "FLASHFileName"), "/home/user/src/a.mot");
  // The next File command starts from the chosen file.
  dialogs_.files.push_back(QString());  // Cancel
  QTest::mouseClick(Find<QPushButton>(*w, "File"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.file_requests.at(1).initial_name, "/home/user/src/a.mot");
}

// What a wait of the write does with the window's stop: ends the write once
// it is asked for.
void AWait(Flash& w) {
  if (w.Stop().Requested()) throw ProgramEnded(EndReason::Stopped);
}

// A write stand-in that looks at the window while it runs. It runs on the
// window's thread, so that the body can act as the user would between the
// write's waits (the real runner's thread is tested with whole writes).
class WatchingRunner : public WriteRunner {
 public:
  std::function<void(Chip)> body;
  // Runs as the file is loaded, before the reminder.
  std::function<void()> on_ready;
  int starts = 0;
  bool Ready(Chip chip, bool, bool) override {
    chip_ = chip;
    if (on_ready) on_ready();
    return true;
  }
  void Start(std::function<void(std::optional<EndReason>)> ended) override {
    ++starts;
    try {
      body(chip_);
    } catch (const ProgramEnded& e) {
      ended(e.reason);
      return;
    }
    ended(std::nullopt);
  }

 private:
  Chip chip_ = Chip::H8_3048F;
};

// The bar's lines belong to the chip they were drawn for: another chip
// starts on an empty bar under its own scale. A choice made during a write
// is for the next one, and the running write keeps its bar.
TEST_F(FlashTest, AChipChosenWhenIdleClearsTheBar) {
  auto w = Open();
  auto blank = [&] {
    const QImage& img = w->picture1()->image();
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixelColor(x, img.height() / 2) != QColor(Qt::white)) return false;
    }
    return w->picture1()->lines().empty();
  };
  ASSERT_TRUE(blank());
  w->picture1()->DrawLine(100, Qt::red);
  w->picture1()->DrawLine(2000, Qt::blue);
  ASSERT_FALSE(blank());
  Find<QAction>(*w, "C_Num(2)")->trigger();
  EXPECT_TRUE(blank());

  WatchingRunner runner;
  bool kept = false;
  runner.body = [&](Chip) {
    w->picture1()->DrawLine(100, Qt::red);
    Find<QAction>(*w, "C_Num(1)")->trigger();
    kept = !blank();
  };
  w->SetWriteRunner(&runner);
  QTest::mouseClick(Find<QPushButton>(*w, "Write0"), Qt::LeftButton);
  EXPECT_TRUE(kept);
}

struct EndKey {
  const char* name;
  std::function<void(Flash&)> end;
};

void PrintTo(const EndKey& c, std::ostream* os) { *os << c.name; }

class EndTest : public FlashTest, public ::testing::WithParamInterface<EndKey> {};

TEST_P(EndTest, EndsTheWindowWhenIdle) {
  auto w = Open();
  GetParam().end(*w);
  EXPECT_FALSE(w->isVisible());
}

const QString kStopQuestion = QString::fromUtf8("書込み中です。中断しますか？");
const QString kResetAndWriteAgain = QString::fromUtf8(
    "書込みを中断しました。ボードをブート・モードでリセットし、もう一度書き込んでください。");

// Stopping a write leaves the flash half written, so End, Esc and the close
// box ask first. No lets the write go on to its end with the window open;
// Yes stops it at its next wait and says the board must be written again.
TEST_P(EndTest, DuringAWriteAsksFirstAndStopsOnlyOnYes) {
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    dialogs_.messages.clear();
    auto w = Open();
    WatchingRunner runner;
    int waits_after_close = 0;
    bool still_open_in_write = false, returned = false;
    runner.body = [&](Chip) {
      AWait(*w);  // nothing asked yet: goes on
      dialogs_.answers.push_back(answer);
      GetParam().end(*w);
      still_open_in_write = w->isVisible();
      try {
        AWait(*w);
        AWait(*w);
      } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.reason, EndReason::Stopped);
        ++waits_after_close;
        throw;
      }
      returned = true;
    };
    w->SetWriteRunner(&runner);
    QTest::mouseClick(Find<QPushButton>(*w, "Write0"), Qt::LeftButton);
    EXPECT_TRUE(still_open_in_write);
    EXPECT_TRUE(dialogs_.answers.empty()) << "the end was not asked about";
    ASSERT_GE(dialogs_.messages.size(), 2u);
    EXPECT_EQ(dialogs_.messages[1].text, kStopQuestion);
    EXPECT_EQ(dialogs_.messages[1].buttons, Buttons::YesNo);
    EXPECT_EQ(dialogs_.messages[1].by_enter, Answer::No);
    if (answer == Answer::No) {
      EXPECT_TRUE(returned);
      EXPECT_EQ(waits_after_close, 0);
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(Find<QPushButton>(*w, "Write0")->isEnabled());
      EXPECT_EQ(dialogs_.messages.size(), 2u);
    } else {
      EXPECT_FALSE(returned);
      EXPECT_EQ(waits_after_close, 1);
      EXPECT_FALSE(w->isVisible());
      ASSERT_EQ(dialogs_.messages.size(), 3u);
      EXPECT_EQ(dialogs_.messages[2].text, kResetAndWriteAgain);
    }
  }
}

// A signal before the write has started (while the file loads, or with
// the reminder up, the box's event loop carrying it out) ends the program
// without the write ever starting: the board is not written.
TEST_F(FlashTest, ATerminationSignalBeforeTheWriteStartsEndsItUnwritten) {
  const QString reminder =
      QString::fromUtf8("ブート・モードにしてリセット・スタートしてください。");
  struct Case {
    const char* when;
    int signal;
    bool in_load;  // else at the reminder
  } cases[] = {{"the load, SIGINT", SIGINT, true},
               {"the reminder, SIGTERM", SIGTERM, false},
               {"the reminder, SIGHUP", SIGHUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    dialogs_.messages.clear();
    auto w = Open();
    WatchingRunner runner;
    runner.body = [](Chip) {};
    if (c.in_load) {
      // As the notice hands it over: queued, run by the next event loop.
      runner.on_ready = [&] {
        QMetaObject::invokeMethod(
            w.get(), [&] { EndOnTermination(*w, c.signal); }, Qt::QueuedConnection);
      };
    }
    dialogs_.on_message = [&](const testing::ShownMessage& m) {
      if (m.text != reminder) return;
      if (c.in_load) {
        QCoreApplication::processEvents();  // a box runs the events that wait
      } else {
        EndOnTermination(*w, c.signal);
      }
    };
    w->SetWriteRunner(&runner);
    QTest::mouseClick(Find<QPushButton>(*w, "Write0"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(runner.starts, 0) << "the write started after the signal";
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Writing());
    EXPECT_EQ(w->SignalExitStatus(), 128 + c.signal);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, reminder);
  }
  dialogs_.on_message = nullptr;
}

// The stop question on the program's own boxes: Enter and Esc both keep the
// write going, so Esc, Enter cannot stop it by habit; only Yes stops it.
TEST_F(FlashTest, OnlyYesAnswersTheStopQuestionWithAStop) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox&)> answer;
    bool stops;
  } cases[] = {
      {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
      {"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
      {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtDialogs real;
    Flash w(settings_, real);
    w.Load();
    w.show();
    // Each box the write brings up is answered as it comes: the reminder by
    // its OK, the stop question by the case, the end's notice by its OK.
    bool default_is_no = false;
    int boxes = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
      box->setProperty("answered", true);
      ++boxes;
      if (box->text() == kStopQuestion) {
        default_is_no = box->defaultButton() == box->button(QMessageBox::No);
        c.answer(*box);
      } else {
        box->button(QMessageBox::Ok)->click();
      }
    });
    answerer.start(5);
    WatchingRunner runner;
    bool returned = false;
    runner.body = [&](Chip) {
      w.close();
      AWait(w);
      returned = true;
    };
    w.SetWriteRunner(&runner);
    QTest::mouseClick(Find<QPushButton>(w, "Write0"), Qt::LeftButton);
    answerer.stop();
    EXPECT_EQ(returned, !c.stops);
    EXPECT_EQ(w.isVisible(), !c.stops);
    EXPECT_EQ(boxes, c.stops ? 3 : 2);
    EXPECT_TRUE(default_is_no);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flash, EndTest,
    ::testing::Values(EndKey{"EndButton",
                             [](Flash& w) {
                               QTest::mouseClick(Find<QPushButton>(w, "Cancel"), Qt::LeftButton);
                             }},
                      EndKey{"EscKey",
                             [](Flash& w) {
                               Find<QLineEdit>(w, "Text1")->setFocus();
                               QTest::keyClick(Find<QLineEdit>(w, "Text1"), Qt::Key_Escape);
                             }},
                      EndKey{"CloseBox", [](Flash& w) { w.close(); }}),
    [](const ::testing::TestParamInfo<EndKey>& info) { return std::string(info.param.name); });

TEST_F(FlashTest, OperatorFillsTheWindow) {
  auto w = Open();
  window::WindowOperator op(w->logic(), settings_);
  Find<QLineEdit>(*w, "Text1")->setText(QString::fromUtf8("/tmp/書込み.mot"));
  EXPECT_EQ(w->logic().TakeText1AsFlashFile(), "/tmp/書込み.mot");
  EXPECT_EQ(w->logic().FlashFileName, "/tmp/書込み.mot");
  op.TimerRead(12345);
  EXPECT_EQ(Find<QPlainTextEdit>(*w, "Text2")->toPlainText(), "12345");
  const uint8_t reply[] = {0x01, 0x41};
  op.InquiryReplied(reply, "1 41 \r\n. A ");
  EXPECT_EQ(Find<QPlainTextEdit>(*w, "Text2")->toPlainText(), "1 41 \n. A ");
  op.TransferTimed(678);
  EXPECT_EQ(Find<QPlainTextEdit>(*w, "Text2")->toPlainText(), "678");
  op.ClockMeasured(20);
  EXPECT_EQ(Find<QLineEdit>(*w, "Text3(0)")->text(), "20");
  op.Busy(true);
  EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
  op.Busy(false);
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
  dialogs_.answers.push_back(Answer::Retry);
  EXPECT_EQ(op.Ask(Question::SendFailed, "送信エラー"), Answer::Retry);
  EXPECT_EQ(dialogs_.messages.back().buttons, Buttons::AbortRetryIgnore);
  EXPECT_EQ(dialogs_.messages.back().parent, "Flash");
  op.Tell(Notice::PortOpenFailed, "通信ポートのオープンに失敗しました。");
  EXPECT_EQ(dialogs_.messages.back().icon, Icon::Exclamation);
  WriteResult r;
  r.message = "書き込みが成功しました。";
  op.Outcome(r);
  EXPECT_EQ(dialogs_.messages.back().text, QString::fromUtf8("書き込みが成功しました。"));
  EXPECT_EQ(dialogs_.messages.back().buttons, Buttons::Ok);
}

}  // namespace
}  // namespace kakikomi::app
