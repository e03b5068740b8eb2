/*
 * Builds a fixed-size window with its menus, boxes and progress bar, and joins them to logic_. A
 * user's action travels from a Qt signal to a call on the logic, which shows its results through
 * the setters here. The setters touch widgets directly, so they belong on the window's thread;
 * Post and RunOnWindow carry work there from another. Closing takes one path, closeEvent, where
 * the logic may refuse.
 */
#include "app/flash_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QThread>

#include "app/picture1.h"
#include "app/twips.h"

namespace kakikomi::app {

namespace {

// The index goes only into the object name, so 8 gives "Label1(8)". The parent owns the label,
// which is why callers may drop the pointer.
QLabel* MakeLabel(QWidget* parent, int index, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString("Label1(%1)").arg(index));
  return label;
}

// The bar's left edge and size in twips, in the central area.
constexpr double kBarLeft = 1320, kBarTop = 1050, kBarWidth = 3075, kBarHeight = 165;

// Passing the size keeps text with a zero byte in it whole, where a plain char pointer would stop
// there.
QString U8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// logic_ is handed this view before the body below has made a single control, so a view call
// during its construction would go through pointers not yet set.
Flash::Flash(Settings& settings, window::Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      logic_(*this, settings, dialogs) {
  setObjectName("Flash");
  setWindowTitle("FLASH");
  // The layout is drawn in twips for an 8.5-point face; Japanese text then fits
  // its labels on any screen. The size given is the window's own area with its
  // menu bar; the frame of the window manager comes outside it.
  StyleFixedWindow(this, 8.5, 4485, 2955, 1170, 1800);

  QMenu* c_sel = menuBar()->addMenu(QString::fromUtf8("CPU(&C)"));
  c_sel->setObjectName("C_Sel");
  // The index is the place in kChips, in c_num_ and the number OnCpuMenu gets, so the three must
  // keep one order. No action group makes the items exclusive: a click toggles only its own mark,
  // and the others change through SetCpuChecked.
  for (int i = 0; i < 4; ++i) {
    QAction* item = c_sel->addAction(QString::fromUtf8(
        kChips[static_cast<std::size_t>(i)].menu_caption.data(),
        static_cast<qsizetype>(kChips[static_cast<std::size_t>(i)].menu_caption.size())));
    item->setObjectName(QString("C_Num(%1)").arg(i));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, i] { logic_.OnCpuMenu(i); });
    c_num_[static_cast<std::size_t>(i)] = item;
  }
  c_sel->addSeparator()->setObjectName("C_Sep");
  fast_ = c_sel->addAction(QString::fromUtf8("高速書込み(&F)"));
  fast_->setObjectName("C_Fast");
  fast_->setCheckable(true);
  // Qt emits triggered for a user's choice but not for setChecked, so SetFastChecked and
  // SetVerifyChecked do not come back to the logic as new commands.
  connect(fast_, &QAction::triggered, this, [this](bool checked) { logic_.OnFastWrite(checked); });
  verify_ = c_sel->addAction(QString::fromUtf8("書込み後に照合(&V)"));
  verify_->setObjectName("C_Verify");
  verify_->setCheckable(true);
  // The starting mark is read from the logic, so menu and state agree before the first click.
  verify_->setChecked(logic_.VerifyWrite);
  connect(verify_, &QAction::triggered, this,
          [this](bool checked) { logic_.OnVerifyWrite(checked); });
  c_sel->addSeparator();
  erase_ = c_sel->addAction(QString::fromUtf8("消去(&E)"));
  erase_->setObjectName("C_Erase");
  connect(erase_, &QAction::triggered, this, [this] { logic_.OnErase(); });

  QMenu* s_sel = menuBar()->addMenu(QString::fromUtf8("設定(&S)"));
  s_sel->setObjectName("S_Sel");
  QAction* rsset = s_sel->addAction(QString::fromUtf8("RS232の設定(&R)..."));
  rsset->setObjectName("S_Rsset32");
  connect(rsset, &QAction::triggered, this, [this] { logic_.OnSerialSettings(); });

  auto* central = new QWidget(this);
  central->setObjectName("FlashClient");
  setCentralWidget(central);

  PlaceInTwips(MakeLabel(central, 8, "CPU="), 90, 90, 480, 270);
  text3_1_ = new QLineEdit(central);
  text3_1_->setObjectName("Text3(1)");
  text3_1_->setReadOnly(true);
  QFont bold = text3_1_->font();
  bold.setBold(true);
  text3_1_->setFont(bold);
  PlaceInTwips(text3_1_, 570, 60, 1260, 300);
  PlaceInTwips(MakeLabel(central, 5, "CLK="), 2070, 90, 540, 270);
  text3_0_ = new QLineEdit(central);
  text3_0_->setObjectName("Text3(0)");
  text3_0_->setReadOnly(true);
  PlaceInTwips(text3_0_, 2610, 60, 900, 300);
  PlaceInTwips(MakeLabel(central, 6, "MHz"), 3570, 90, 600, 270);

  PlaceInTwips(MakeLabel(central, 0, "書込みファイル名"), 60, 480, 1440, 270);
  text1_ = new QLineEdit(central);
  text1_->setObjectName("Text1");
  PlaceInTwips(text1_, 1530, 450, 2865, 300);

  QLabel* zero = MakeLabel(central, 2, "0");
  PlaceInTwips(zero, kBarLeft, kBarTop - 240, 600, 225);
  label1_3_ = MakeLabel(central, 3, "64kB");
  label1_3_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  // Centred over the bar's middle: 1320 + 3075 / 2 - 450 = 2407.5, and half the label's 900
  // further on is 2857.5. Its foot is at 810 + 225 = 1035, 15 twips above the bar.
  PlaceInTwips(label1_3_, kBarLeft + kBarWidth / 2 - 450, kBarTop - 240, 900, 225);
  label1_4_ = MakeLabel(central, 4, "128kB");
  label1_4_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  // The right edge meets the bar's end: 3495 + 900 = 4395 = 1320 + 3075.
  PlaceInTwips(label1_4_, kBarLeft + kBarWidth - 900, kBarTop - 240, 900, 225);
  zero->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  PlaceInTwips(MakeLabel(central, 1, "書込みバイト数"), 60, kBarTop - 60, 1260, 270);

  picture1_ = new Picture1(central);
  PlaceInTwips(picture1_, kBarLeft, kBarTop, kBarWidth, kBarHeight);

  text2_ = new QPlainTextEdit(central);
  text2_->setObjectName("Text2");
  text2_->setReadOnly(true);
  PlaceInTwips(text2_, 90, 1320, 4305, 480);
  label1_7_ = MakeLabel(central, 7, "");
  PlaceInTwips(label1_7_, 90, 1830, 4305, 225);

  auto* file = new QPushButton(QString::fromUtf8("ファイルの指定"), central);
  file->setObjectName("File");
  PlaceInTwips(file, 90, 2100, 1500, 390);
  connect(file, &QPushButton::clicked, this, [this] { logic_.OnFile(); });
  write0_ = new QPushButton(QString::fromUtf8("書込み"), central);
  write0_->setObjectName("Write0");
  PlaceInTwips(write0_, 1680, 2100, 1260, 390);
  connect(write0_, &QPushButton::clicked, this, [this] { logic_.OnWrite(); });
  auto* cancel = new QPushButton("End", central);
  cancel->setObjectName("Cancel");
  PlaceInTwips(cancel, 3030, 2100, 1260, 390);
  connect(cancel, &QPushButton::clicked, this, [this] { logic_.OnCancel(); });
}

// An index outside 0 to 3 is ignored.
void Flash::SetCpuChecked(int index, bool checked) {
  if (index >= 0 && index < 4) c_num_[static_cast<std::size_t>(index)]->setChecked(checked);
}
void Flash::SetFastChecked(bool checked) { fast_->setChecked(checked); }
void Flash::SetVerifyChecked(bool checked) { verify_->setChecked(checked); }
void Flash::SetEraseEnabled(bool enabled) { erase_->setEnabled(enabled); }
void Flash::SetWriteEnabled(bool enabled) { write0_->setEnabled(enabled); }
QString Flash::Text1Text() const { return text1_->text(); }
std::string Flash::Text1() const { return text1_->text().toStdString(); }
void Flash::SetText1(const std::string& text) { text1_->setText(U8(text)); }
// Replaces the whole box, including lines added by AppendText2.
void Flash::SetText2(const std::string& text) {
  // The sequences end a line the Windows way; the box wants one break.
  QString shown = U8(text);
  shown.replace("\r\n", "\n");
  text2_->setPlainText(shown);
}
// The text becomes a new paragraph, so the line needs no break of its own.
void Flash::AppendText2(const std::string& line) { text2_->appendPlainText(U8(line)); }
void Flash::ReplaceLastText2Line(const std::string& line) {
  // textCursor gives a copy: moving and selecting with it leaves the user's own cursor and
  // selection unset, while insertText still edits the shared document, putting the new text in
  // place of the selected one.
  QTextCursor cursor = text2_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.select(QTextCursor::LineUnderCursor);
  cursor.insertText(U8(line));
}
void Flash::SetText3_0(const std::string& text) { text3_0_->setText(U8(text)); }
void Flash::SetText3_1(const std::string& text) { text3_1_->setText(U8(text)); }
// Only the middle and end marks change; the "0" at the left holds for every scale.
void Flash::SetScale(const std::string& middle, const std::string& end) {
  label1_3_->setText(U8(middle));
  label1_4_->setText(U8(end));
}
void Flash::SetRate(const std::string& text) { label1_7_->setText(U8(text)); }
void Flash::DrawBarLine(float x_twips, window::Colour c) {
  picture1_->DrawLine(x_twips, QColor(c.r, c.g, c.b));
}
void Flash::ClearBar() { picture1_->Clear(); }
// setCursor replaces the pointer and keeps no count, so one false ends the wait pointer however
// many times true was given.
void Flash::SetBusy(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

bool Flash::OnWindowThread() const { return QThread::currentThread() == thread(); }
// Returns before f has run, even when called on the window's thread; f runs in a later turn of the
// event loop. Whatever f captures must therefore live until then.
void Flash::Post(std::function<void()> f) {
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}
// The caller sleeps until f has returned, so capturing it by reference is sound. Called on the
// window's own thread this would deadlock, since that thread would wait for itself; OnWindowThread
// tells the two cases apart.
void Flash::RunOnWindow(const std::function<void()>& f) {
  QMetaObject::invokeMethod(
      this, [&f] { f(); }, Qt::BlockingQueuedConnection);
}

void Flash::keyPressEvent(QKeyEvent* event) {
  // Esc presses End from wherever the focus is: the controls pass it on.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // The button is found by the object name given in the constructor, so the two must stay the
    // same. click sends the button's own signal, and Esc thus ends in OnCancel like the mouse.
    findChild<QPushButton*>("Cancel")->click();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void Flash::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open, so the logic can hold off a close.
  if (logic_.CloseAsked()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace kakikomi::app
