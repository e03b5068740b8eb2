// The serial settings dialog Rsset32 and the value entry dialog VALSET.
#include "app/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/rsset32.h"
#include "app/valset.h"
#include "scripted_dialogs.h"

namespace kakikomi::app {
namespace {

using testing::Find;
using testing::ScriptedDialogs;

// The one box text the Rsset32 cases accept: a message with other words fails the case, however
// many boxes it expects.
const QString kPortUnchanged = QString::fromUtf8("ポート番号が変更されていません");

TEST(Rsset32, ShowsItsListsWithTheSettingsSelected) {
  ComSettings s;
  // The settings hold zero-based positions in the lists, not the values themselves: 5 must show as
  // 19200 and a port index of 2 as COM3.
  s.BaudIndex = 5;
  s.DataSizeIndex = 0;
  s.StopBitIndex = 1;
  s.ParityIndex = 2;
  s.ComPortIndex = 2;
  s.FlowIndex = 1;
  int16_t ignored = 1;
  ScriptedDialogs dialogs;
  window::Rsset32Model model(s, ignored, dialogs);
  Rsset32 d(model);
  EXPECT_EQ(d.windowTitle(), QString::fromUtf8("RS232の設定"));
  // One row for each list: the object name it is found by, its items in order, and the position
  // that must be selected for the settings above.
  struct Expect {
    const char* name;
    QStringList items;
    int selected;
  };
  const Expect lists[] = {
      {"RSSet(0)",
       {"600", "1200", "2400", "4800", "9600", "19200", "38400", "56000", "57600", "115200"},
       5},
      {"RSSet(1)", {QString::fromUtf8("7ﾋﾞｯﾄ"), QString::fromUtf8("8ﾋﾞｯﾄ")}, 0},
      {"RSSet(2)", {QString::fromUtf8("1ﾋﾞｯﾄ"), QString::fromUtf8("2ﾋﾞｯﾄ")}, 1},
      {"RSSet(3)",
       {QString::fromUtf8("なし"), QString::fromUtf8("奇数"), QString::fromUtf8("偶数")},
       2},
      {"RSSet(4)", {"COM1", "COM2", "COM3"}, 2},
      {"RSSet(5)", {QString::fromUtf8("なし"), "XOn/XOff"}, 1},
  };
  for (const Expect& e : lists) {
    auto* list = Find<QComboBox>(d, e.name);
    // The whole list is compared, order included: an item inserted or moved would make a stored
    // index mean another value, even if the right number of items were still there.
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    EXPECT_EQ(items, e.items) << e.name;
    EXPECT_EQ(list->currentIndex(), e.selected) << e.name;
    EXPECT_FALSE(list->isEditable()) << e.name;
  }
  EXPECT_EQ(Find<QPushButton>(d, "CmdSet(0)")->text(), QString::fromUtf8("設定"));
  EXPECT_EQ(Find<QPushButton>(d, "Cancel")->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
  // The Enter cases below rest on this: QDialog passes Enter pressed in a list on to its default
  // button.
  EXPECT_TRUE(Find<QPushButton>(d, "CmdSet(0)")->isDefault());
  EXPECT_EQ(d.palette().color(QPalette::Window), QColor(128, 255, 255));
}

// What the user does in the dialog, and what must hold afterwards.
struct RssetCase {
  const char* name;
  // Runs on the shown dialog and may hold checks of its own between two steps, as the first case
  // does between 設定 and Cancel.
  std::function<void(Rsset32&)> act;
  bool closed;
  int port_messages;  // "port unchanged" boxes
  ComSettings expect;
  // Starts at 1 in the test. It drops to 0 just in the cases where 設定 closes the dialog with
  // another port picked; cancelling, or the unchanged port message, leaves it at 1.
  int16_t expect_ignored;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure; without it the
// struct would be shown as raw bytes.
void PrintTo(const RssetCase& c, std::ostream* os) { *os << c.name; }

// The settings before the user acts. TxCRLF is 1 on purpose for the cases: 設定 is expected to turn
// it to 0, even when the port is unchanged, so a value still at 1 shows that nothing was stored.
ComSettings Start() {
  ComSettings s;
  s.ComPortIndex = 0;
  s.BaudIndex = 4;
  s.ParityIndex = 0;
  s.RxCRLF = 0;
  s.TxCRLF = 1;
  return s;
}

// Builds an expected result from Start(), so that a case names just the fields that differ.
// OkWithCom2, for example, changes ComPortIndex to 1 and TxCRLF to 0, and the rest must come out
// as they went in.
ComSettings With(std::function<void(ComSettings&)> change) {
  ComSettings s = Start();
  change(s);
  return s;
}

class Rsset32Cases : public ::testing::TestWithParam<RssetCase> {};

// The model works on s and ignored themselves, so they are read back after the act. With the port
// unchanged, 設定 stores the other choices but keeps the dialog open, and a Cancel after that does
// not take them back: the first case still expects BaudIndex 5 and ParityIndex 1.
TEST_P(Rsset32Cases, LeavesTheSettingsAsTheUserLeftThem) {
  const RssetCase& c = GetParam();
  ComSettings s = Start();
  int16_t ignored = 1;
  ScriptedDialogs dialogs;
  window::Rsset32Model model(s, ignored, dialogs);
  Rsset32 d(model);
  d.show();
  // Lets the pending show events be handled before the act sends keys and clicks.
  QCoreApplication::processEvents();
  c.act(d);
  EXPECT_EQ(!d.isVisible(), c.closed);
  int port_messages = 0;
  // The scripted dialogs record the boxes instead of showing them, so the act is not held up by a
  // modal loop. The count takes in all recorded messages, not just the matching ones.
  for (const auto& m : dialogs.messages) {
    EXPECT_EQ(m.text, kPortUnchanged);
    EXPECT_EQ(m.buttons, Buttons::Ok);
    EXPECT_EQ(m.parent, "Rsset32");
    ++port_messages;
  }
  EXPECT_EQ(port_messages, c.port_messages);
  EXPECT_EQ(s.ComPortIndex, c.expect.ComPortIndex);
  EXPECT_EQ(s.BaudIndex, c.expect.BaudIndex);
  EXPECT_EQ(s.DataSizeIndex, c.expect.DataSizeIndex);
  EXPECT_EQ(s.StopBitIndex, c.expect.StopBitIndex);
  EXPECT_EQ(s.ParityIndex, c.expect.ParityIndex);
  EXPECT_EQ(s.FlowIndex, c.expect.FlowIndex);
  EXPECT_EQ(s.RxCRLF, c.expect.RxCRLF);
  EXPECT_EQ(s.TxCRLF, c.expect.TxCRLF);
  EXPECT_EQ(ignored, c.expect_ignored);
  // For the cases that end with the dialog still open. It comes after the checks, so that whatever
  // the rejection does cannot touch the values compared.
  if (d.isVisible()) d.reject();
}

// The list numbers are those of the RSSet names: 0 is the rate, 3 the parity, 4 the port, 5 the
// flow control. Pick(d, 0, 5) moves the rate from Start's 9600 to 19200.
void Pick(Rsset32& d, int list, int item) { d.List(list)->setCurrentIndex(item); }
void Click(Rsset32& d, const char* name) {
  QTest::mouseClick(Find<QPushButton>(d, name), Qt::LeftButton);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rsset32, Rsset32Cases,
    ::testing::Values(
        RssetCase{.name = "OkWithUnchangedPortThenCancel", .act = [](Rsset32& d) { Pick(d, 0, 5); Pick(d, 3, 1); Click(d, "CmdSet(0)"); EXPECT_TRUE(d.isVisible()); Click(d, "Cancel"); }, .closed = true, .port_messages = 1, .expect = With([](ComSettings& s) { s.BaudIndex = 5; s.ParityIndex = 1; s.TxCRLF = 0; }), .expect_ignored = 1},
        RssetCase{.name = "OkWithCom2", .act = [](Rsset32& d) { Pick(d, 4, 1); Click(d, "CmdSet(0)"); }, .closed = true, .port_messages = 0, .expect = With([](ComSettings& s) { s.ComPortIndex = 1; s.TxCRLF = 0; }), .expect_ignored = 0},
        RssetCase{.name = "CancelAtOnceAfterPicking", .act = [](Rsset32& d) { Pick(d, 4, 2); Pick(d, 0, 9); Click(d, "Cancel"); }, .closed = true, .port_messages = 0, .expect = Start(), .expect_ignored = 1},
        RssetCase{.name = "EnterPressesSet", .act = [](Rsset32& d) { Pick(d, 4, 2); d.List(4)->setFocus(); QTest::keyClick(d.List(4), Qt::Key_Return); }, .closed = true, .port_messages = 0, .expect = With([](ComSettings& s) { s.ComPortIndex = 2; s.TxCRLF = 0; }), .expect_ignored = 0},
        RssetCase{.name = "EnterWithUnchangedPortStaysOpen", .act = [](Rsset32& d) { d.List(0)->setFocus(); QTest::keyClick(d.List(0), Qt::Key_Enter); }, .closed = false, .port_messages = 1, .expect = With([](ComSettings& s) { s.TxCRLF = 0; }), .expect_ignored = 1},
        RssetCase{.name = "EscDoesNotClose", .act = [](Rsset32& d) { Pick(d, 4, 1); d.List(4)->setFocus(); QTest::keyClick(d.List(4), Qt::Key_Escape); QTest::keyClick(&d, Qt::Key_Escape); }, .closed = false, .port_messages = 0, .expect = Start(), .expect_ignored = 1},
        RssetCase{.name = "CloseBoxIsCancel", .act = [](Rsset32& d) { Pick(d, 4, 1); d.close(); }, .closed = true, .port_messages = 0, .expect = Start(), .expect_ignored = 1}),
    [](const ::testing::TestParamInfo<RssetCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Rsset32, AValueWithNoItemShowsNoneAndSurvivesOk) {
  ComSettings s = Start();
  // The rate list has ten items, 0 to 9, so 10 is the first index past its end.
  s.BaudIndex = 10;  // a hand-edited settings file; the port then keeps its rate
  s.FlowIndex = 7;
  int16_t ignored = 1;
  ScriptedDialogs dialogs;
  window::Rsset32Model model(s, ignored, dialogs);
  Rsset32 d(model);
  d.show();
  // -1 is how QComboBox says that no item is selected.
  EXPECT_EQ(d.List(0)->currentIndex(), -1);
  EXPECT_EQ(d.List(5)->currentIndex(), -1);
  // Another port is needed here: with the port unchanged, 設定 would keep the dialog open.
  Pick(d, 4, 1);
  Click(d, "CmdSet(0)");
  EXPECT_FALSE(d.isVisible());
  // The -1 shown by the list must not be written back over a setting that the user did not touch.
  EXPECT_EQ(s.BaudIndex, 10);
  EXPECT_EQ(s.FlowIndex, 7);
  EXPECT_EQ(s.ComPortIndex, 1);
}

// The port list tells the device behind each item, and whether it is there.
TEST(Rsset32, ThePortListTellsTheDeviceOfEachPort) {
  ComSettings s = Start();
  // COM3 is selected from the start, so the list's own tooltip can be checked before and after a
  // pick.
  s.ComPortIndex = 2;
  int16_t ignored = 0;
  ScriptedDialogs dialogs;
  QTemporaryDir dir;
  const std::string there = dir.filePath("ttyUSB7").toStdString();
  // Creates an empty file so that the path exists. The temporary QFile closes it at once, and the
  // file stays until dir is destroyed.
  QFile(QString::fromStdString(there)).open(QIODevice::WriteOnly);
  window::Rsset32Model model(s, ignored, dialogs);
  // The devices go to COM1, COM2 and COM3 in this order; the second is a path that should not
  // exist, which brings the "not found" words into its tooltip.
  model.OfferDevices({there, "/dev/kakikomi-none", "/dev/null"}, {});
  Rsset32 d(model);
  QComboBox* port = d.List(4);
  EXPECT_EQ(port->itemText(0), "COM1");
  EXPECT_EQ(port->itemData(0, Qt::ToolTipRole).toString(),
            QString::fromStdString("COM1 = " + there));
  EXPECT_EQ(port->itemData(1, Qt::ToolTipRole).toString(),
            QString::fromUtf8("COM2 = /dev/kakikomi-none（見つかりません）"));
  EXPECT_EQ(port->toolTip(), "COM3 = /dev/null");
  // The tooltip of the closed list follows the selection: it told of COM3 until here and must now
  // tell of COM2.
  Pick(d, 4, 1);
  EXPECT_EQ(port->toolTip(), QString::fromUtf8("COM2 = /dev/kakikomi-none（見つかりません）"));
}

// --- VALSET ---

struct ValsetCase {
  const char* name;
  const char* typed;  // replaces the selected offer; nullptr types nothing
  std::function<void(Valset&)> finish;
  const char* expect;
};

void PrintTo(const ValsetCase& c, std::ostream* os) { *os << c.name; }

class ValsetCases : public ::testing::TestWithParam<ValsetCase> {};

// The value stays "25" until the entry is confirmed, so the cases that cancel expect "25" whatever
// was typed. An empty entry that is confirmed counts as an entry and gives "".
TEST_P(ValsetCases, GivesTheEntryOnlyWhenConfirmed) {
  const ValsetCase& c = GetParam();
  std::string value = "25";
  window::ValsetModel model({"H8/3069Fのクロックを", "入力してください。", ""}, value, 100);
  Valset d(model);
  d.show();
  QCoreApplication::processEvents();
  auto* text1 = Find<QLineEdit>(d, "Text1");
  if (c.typed) {
    // The whole offer is selected, so typing replaces it.
    if (*c.typed == '\0') {
      // Typing an empty string would send no key and leave "25" in place; Backspace deletes the
      // selected offer.
      QTest::keyClick(text1, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(text1, QString::fromUtf8(c.typed));
    }
  }
  c.finish(d);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(value, c.expect);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Valset, ValsetCases,
    ::testing::Values(
        ValsetCase{.name = "EnterInText1", .typed = "20", .finish = [](Valset& d) { QTest::keyClick(Find<QLineEdit>(d, "Text1"), Qt::Key_Return); }, .expect = "20"},
        ValsetCase{.name = "EnterWithEmptyEntry", .typed = "", .finish = [](Valset& d) { QTest::keyClick(Find<QLineEdit>(d, "Text1"), Qt::Key_Return); }, .expect = ""},
        ValsetCase{.name = "OkButton", .typed = "12.5", .finish = [](Valset& d) { QTest::mouseClick(Find<QPushButton>(d, "Command1(0)"), Qt::LeftButton); }, .expect = "12.5"},
        ValsetCase{.name = "CancelAfterTyping", .typed = "18", .finish = [](Valset& d) { QTest::mouseClick(Find<QPushButton>(d, "Command1(1)"), Qt::LeftButton); }, .expect = "25"},
        ValsetCase{.name = "EscAfterTyping", .typed = "18", .finish = [](Valset& d) { QTest::keyClick(Find<QLineEdit>(d, "Text1"), Qt::Key_Escape); }, .expect = "25"},
        ValsetCase{.name = "CloseBoxAfterTyping", .typed = "18", .finish = [](Valset& d) { d.close(); }, .expect = "25"}),
    [](const ::testing::TestParamInfo<ValsetCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Valset, ShowsTheCallersPromptAndSelectsTheOffer) {
  std::string value = "24.5";
  window::ValsetModel model({"H8/3069Fのクロックを", "入力してください。", ""}, value, 100);
  Valset d(model);
  EXPECT_EQ(d.windowTitle(), "VALUE SET");
  EXPECT_EQ(Find<QLabel>(d, "Label1(0)")->text(), QString::fromUtf8("H8/3069Fのクロックを"));
  EXPECT_EQ(Find<QLabel>(d, "Label1(1)")->text(), QString::fromUtf8("入力してください。"));
  EXPECT_EQ(Find<QLabel>(d, "Label1(2)")->text(), "");
  auto* text1 = Find<QLineEdit>(d, "Text1");
  EXPECT_EQ(text1->text(), "24.5");
  // The selection length of 100 is more than the four characters of the offer, so all of it is
  // selected.
  EXPECT_EQ(text1->selectedText(), "24.5");
  EXPECT_EQ(Find<QPushButton>(d, "Command1(0)")->text(), QString::fromUtf8("設定"));
  EXPECT_EQ(Find<QPushButton>(d, "Command1(1)")->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));

  // A short selection leaves the rest of the offer in place.
  std::string other = "12345";
  window::ValsetModel part_model({"a", "b", "c"}, other, 2);
  Valset part(part_model);
  // With a length of 2, the first two characters of "12345" are selected; typing would replace
  // those and keep "345".
  EXPECT_EQ(Find<QLineEdit>(part, "Text1")->selectedText(), "12");
}

// The send question's Abort ends the program: neither Esc nor the close box
// may give it, so only a button answers that box. Other boxes keep their
// escape answers.
TEST(MessageBoxes, OnlyAButtonAnswersTheSendQuestion) {
  struct Case {
    Buttons buttons;
    bool esc_answers;
    // The answer expected in the end. For the send question it does not come from Esc but from the
    // Retry click that the script falls back on.
    Answer by_esc;
  } cases[] = {{Buttons::AbortRetryIgnore, false, Answer::Retry},
               {Buttons::YesNo, true, Answer::No}};
  for (const Case& c : cases) {
    QtDialogs dialogs;
    bool stayed_after_esc = false, stayed_after_close = false;
    // Set up before the call because Message blocks until the box is answered: the timer fires
    // inside the box's own loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, Qt::Key_Escape);
      stayed_after_esc = box->isVisible();
      // Esc has answered, so there is no open box left to close; stayed_after_close keeps its
      // false, as the check for YesNo expects.
      if (!stayed_after_esc) return;
      box->close();
      stayed_after_close = box->isVisible();
      // Ends the modal loop of a box that withstood both; without the click Message would not
      // return.
      if (stayed_after_close) box->button(QMessageBox::Retry)->click();
    });
    const Answer a = dialogs.Message("question", c.buttons, Icon::None);
    EXPECT_EQ(stayed_after_esc, !c.esc_answers);
    EXPECT_EQ(stayed_after_close, !c.esc_answers);
    EXPECT_EQ(a, c.by_esc);
  }
}

// The added text sits under the message, smaller, with the buttons asked
// for: a question keeps its answers when it carries a detail.
TEST(MessageBoxes, TheDetailIsASecondSmallerText) {
  QtDialogs dialogs;
  QString main_text, detail_text;
  qreal main_size = 0, detail_size = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // These are the object names Qt itself gives to the two labels inside a QMessageBox; the test
    // depends on them.
    auto* main_label = box->findChild<QLabel*>("qt_msgbox_label");
    auto* detail_label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(main_label, nullptr);
    ASSERT_NE(detail_label, nullptr);
    // Texts and sizes are copied out while the box is up, since the labels belong to it.
    main_text = main_label->text();
    detail_text = detail_label->text();
    // QFontInfo tells the size of the font really in use, so the comparison also holds for a font
    // that was set in pixels, where QFont's own point size is -1.
    main_size = QFontInfo(main_label->font()).pointSizeF();
    detail_size = QFontInfo(detail_label->font()).pointSizeF();
    box->button(QMessageBox::No)->click();
  });
  const Answer a = dialogs.MessageWithDetail("question", "/dev/ttyUSB0: Permission denied",
                                             Buttons::YesNo, Icon::None);
  EXPECT_EQ(a, Answer::No);
  EXPECT_EQ(main_text, "question");
  EXPECT_EQ(detail_text, "/dev/ttyUSB0: Permission denied");
  EXPECT_LT(detail_size, main_size);
}

}  // namespace
}  // namespace kakikomi::app
