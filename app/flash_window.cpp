#include "app/flash_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/dialogs.h"
#include "app/picture1.h"
#include "app/program.h"
#include "app/rsset32.h"
#include "app/twips.h"
#include "serial/operator.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::app {

namespace {

QLabel* MakeLabel(QWidget* parent, int index, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString("Label1(%1)").arg(index));
  return label;
}

// The bar's left edge and size in twips, in the central area.
constexpr double kBarLeft = 1320, kBarTop = 1050, kBarWidth = 3075, kBarHeight = 165;

}  // namespace

Flash::Flash(Settings& settings, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      settings_(settings),
      dialogs_(dialogs) {
  setObjectName("Flash");
  setWindowTitle("FLASH");
  // The layout is drawn in twips for an 8.5-point face; Japanese text then fits
  // its labels on any screen. The size given is the window's own area with its
  // menu bar; the frame of the window manager comes outside it.
  StyleFixedWindow(this, 8.5, 4485, 2955, 1170, 1800);

  QMenu* c_sel = menuBar()->addMenu(QString::fromUtf8("CPU(&C)"));
  c_sel->setObjectName("C_Sel");
  for (int i = 0; i < 4; ++i) {
    QAction* item = c_sel->addAction(QString::fromUtf8(
        kChips[static_cast<std::size_t>(i)].menu_caption.data(),
        static_cast<qsizetype>(kChips[static_cast<std::size_t>(i)].menu_caption.size())));
    item->setObjectName(QString("C_Num(%1)").arg(i));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, i] { OnCpuMenu(i); });
    c_num_[static_cast<std::size_t>(i)] = item;
  }
  c_sel->addSeparator()->setObjectName("C_Sep");
  fast_ = c_sel->addAction(QString::fromUtf8("高速書込み(&F)"));
  fast_->setObjectName("C_Fast");
  fast_->setCheckable(true);
  connect(fast_, &QAction::triggered, this, [this](bool checked) { OnFastWrite(checked); });
  verify_ = c_sel->addAction(QString::fromUtf8("書込み後に照合(&V)"));
  verify_->setObjectName("C_Verify");
  verify_->setCheckable(true);
  verify_->setChecked(VerifyWrite);
  connect(verify_, &QAction::triggered, this, [this](bool checked) { OnVerifyWrite(checked); });
  c_sel->addSeparator();
  erase_ = c_sel->addAction(QString::fromUtf8("消去(&E)"));
  erase_->setObjectName("C_Erase");
  connect(erase_, &QAction::triggered, this, [this] { OnErase(); });

  QMenu* s_sel = menuBar()->addMenu(QString::fromUtf8("設定(&S)"));
  s_sel->setObjectName("S_Sel");
  QAction* rsset = s_sel->addAction(QString::fromUtf8("RS232の設定(&R)..."));
  rsset->setObjectName("S_Rsset32");
  connect(rsset, &QAction::triggered, this, [this] { OnSerialSettings(); });
  port_lister_ = [](const std::array<std::string, 3>& com_devices) {
    return ListSerialDevices(SystemRoots{}, com_devices);
  };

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
  PlaceInTwips(label1_3_, kBarLeft + kBarWidth / 2 - 450, kBarTop - 240, 900, 225);
  label1_4_ = MakeLabel(central, 4, "128kB");
  label1_4_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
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
  connect(file, &QPushButton::clicked, this, [this] { OnFile(); });
  write0_ = new QPushButton(QString::fromUtf8("書込み"), central);
  write0_->setObjectName("Write0");
  PlaceInTwips(write0_, 1680, 2100, 1260, 390);
  connect(write0_, &QPushButton::clicked, this, [this] { OnWrite(); });
  auto* cancel = new QPushButton("End", central);
  cancel->setObjectName("Cancel");
  PlaceInTwips(cancel, 3030, 2100, 1260, 390);
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void Flash::Load() {
  for (QAction* item : c_num_) item->setChecked(false);
  CpuIndex = static_cast<uint8_t>(ChipFromCpuName(settings_.ReadIniInt("CPU", "CPUName", 0)));
  ShowChip();
  FlashFileName = settings_.ReadIniString("File", "FLASHFileName");
  text1_->setText(QString::fromStdString(FlashFileName));
  FastWrite = StoredFastWrite(settings_);
  fast_->setChecked(FastWrite);
  VerifyWrite = StoredVerify(settings_);
  verify_->setChecked(VerifyWrite);
}

void Flash::OnFastWrite(bool checked) {
  FastWrite = checked;
  fast_->setChecked(checked);
  StoreFastWrite(settings_, checked);
}

void Flash::OnVerifyWrite(bool checked) {
  VerifyWrite = checked;
  verify_->setChecked(checked);
  StoreVerify(settings_, checked);
}

void Flash::OfferFile(const std::string& path) {
  FlashFileName = path;
  text1_->setText(QString::fromStdString(path));
}

void Flash::ShowChip() {
  c_num_[CpuIndex]->setChecked(true);
  const ChipRow& info = RowOf(ChipFromCpuName(CpuIndex));
  auto q = [](std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  };
  text3_1_->setText(q(info.name));
  label1_3_->setText(q(info.scale_middle));
  label1_4_->setText(q(info.scale_end));
}

void Flash::OnCpuMenu(int index) {
  for (QAction* item : c_num_) item->setChecked(false);
  CpuIndex = static_cast<uint8_t>(index);
  settings_.WriteIniString("CPU", "CPUName", NumberText(CpuIndex));
  ShowChip();
  // Old lines would read wrong under the new chip's scale. A running
  // write's bar is its own progress: the next write clears it.
  if (!writing_) picture1_->Clear();
}

void Flash::OnFile() {
  // The loader tells the formats by their content, so the entry chosen only
  // narrows the list. *.s is left out: it names assembler sources (crt0.s)
  // far more often than S-records. A raw binary has no entry: it needs a
  // base address, which only the command line takes.
  std::optional<QString> chosen = dialogs_.OpenFile(
      this, QString::fromUtf8("ＲＯＭ用ソースファイル名"),
      QString::fromUtf8("ｿｰｽ ﾌｧｲﾙ (*.mot);;Sレコード (*.srec *.s19 *.s28 *.s37 *.sx);;"
                        "Intel HEX (*.hex *.ihx);;ELF (*.elf);;COFF (*.coff *.out *.x);;全て (*)"),
      QString::fromStdString(FlashFileName));
  if (!chosen || chosen->isEmpty()) return;
  dialogs_.Beep();
  // The whole path is kept: there is no drive letter to drop here, and
  // dropping two characters would name another file.
  FlashFileName = chosen->toStdString();
  settings_.WriteIniString("File", "FLASHFileName", FlashFileName);
  text1_->setText(*chosen);
}

void Flash::OnSerialSettings() {
  ComSettings com = ReadComSettings(settings_);
  int16_t send_errors_ignored = 0;
  const std::array<std::string, 3> devices = ComDeviceNames(settings_);
  Rsset32 dialog(com, send_errors_ignored, dialogs_, this, Rsset32::Purpose::Settings);
  dialog.OfferDevices(devices, port_lister_ ? port_lister_(devices) : std::vector<SerialDevice>{});
  dialogs_.Exec(dialog);
  if (dialog.result() != QDialog::Accepted) return;
  WriteComSettings(settings_, com);
  StoreComDevices(settings_, dialog.Devices());
}

void Flash::OnWrite() {
  if (writing_ || write_command_) return;
  write_command_ = true;
  // The chip is fixed here: a menu choice during the write is for the next one.
  const Chip chip = static_cast<Chip>(CpuIndex);
  if (runner_ && !runner_->Ready(chip, FastWrite, VerifyWrite)) {
    write_command_ = false;
    return;
  }
  erasing_ = false;
  StartMadeReady();
}

void Flash::OnErase() {
  if (writing_ || write_command_) return;
  write_command_ = true;
  const Chip chip = static_cast<Chip>(CpuIndex);
  const std::string_view name = RowOf(chip).name;
  // Yes loses the whole flash: Enter, Esc and the close box answer No.
  const Answer a =
      dialogs_.Ask(this,
                   QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                       QString::fromUtf8(" のフラッシュの全バイトを消去します。よろしいですか？"),
                   Buttons::YesNo, Icon::Exclamation, Answer::No);
  if (a != Answer::Yes || stop_.Requested()) {
    write_command_ = false;
    if (stop_.Requested()) close();
    return;
  }
  if (runner_ && !runner_->ReadyErase(chip, FastWrite)) {
    write_command_ = false;
    return;
  }
  erasing_ = true;
  StartMadeReady();
}

void Flash::StartMadeReady() {
  dialogs_.Message(this, QString::fromUtf8("ブート・モードにしてリセット・スタートしてください。"),
                   Buttons::Ok, Icon::None);
  // A signal that came during the load or while the reminder was up has
  // closed the window already: the board must not be written after it.
  if (stop_.Requested()) {
    write_command_ = false;
    close();
    return;
  }
  write0_->setEnabled(false);
  erase_->setEnabled(false);
  // The bar shows this write or erase alone, not lines of the last write
  // under it.
  picture1_->Clear();
  label1_7_->clear();
  writing_ = true;
  stop_confirmed_ = false;
  if (!runner_) {
    WriteEnded(std::nullopt);
    return;
  }
  runner_->Start([this](std::optional<EndReason> ended) { WriteEnded(ended); });
}

void Flash::WriteEnded(std::optional<EndReason> ended) {
  EndStopQuestion();
  writing_ = false;
  write_command_ = false;
  // A port that would not open has had its box: the user may choose
  // another in RS232の設定 and write again, as after a file that would
  // not load.
  if (ended == EndReason::PortOpenFailed) {
    unsetCursor();
    ended.reset();
  }
  if (ended) {
    unsetCursor();
    if (*ended == EndReason::Stopped) {
      if (stop_confirmed_) {
        dialogs_.Message(this,
                         QString::fromUtf8(
                             erasing_ ? "消去を中断しました。ボードをブート・モードでリセットし、"
                                        "もう一度消去してください。"
                                      : "書込みを中断しました。ボードをブート・モードでリセットし、"
                                        "もう一度書き込んでください。"),
                         Buttons::Ok, Icon::Exclamation);
      }
      close();
    } else if (fatal_end_) {
      fatal_end_(1);
    }
    return;
  }
  write0_->setEnabled(true);
  erase_->setEnabled(true);
  // A close that came after the write's last wait is carried out now.
  if (stop_.Requested()) close();
}

void Flash::OnCancel() { close(); }

void Flash::keyPressEvent(QKeyEvent* event) {
  // Esc presses End from wherever the focus is: the controls pass it on.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    findChild<QPushButton*>("Cancel")->click();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void Flash::closeEvent(QCloseEvent* event) {
  if (writing_) {
    // The write still holds the port; it stops at its next wait, and the
    // window closes once the port is closed. Stopping leaves the flash half
    // written, so a stray Esc or click must not do it unasked, and Enter
    // answers No: Esc then Enter would otherwise stop it in two keys.
    event->ignore();
    if (stop_.Requested() || stop_question_open_) return;
    stop_question_open_ = true;
    stop_question_closed_ = false;
    const Answer a = dialogs_.Ask(
        this,
        QString::fromUtf8(erasing_ ? "消去中です。中断しますか？" : "書込み中です。中断しますか？"),
        Buttons::YesNo, Icon::Exclamation, Answer::No);
    stop_question_open_ = false;
    // A signal that came while the question was up has ended it already;
    // a write that ended then has closed it: a Yes given after that is for
    // a write that is no more.
    if (stop_.Requested() || !writing_ || stop_question_closed_) return;
    if (a == Answer::Yes) {
      stop_.Request();
      stop_confirmed_ = true;
    }
    return;
  }
  event->accept();
}

void Flash::EndStopQuestion() {
  if (!stop_question_open_) return;
  stop_question_closed_ = true;
  stop_question_open_ = false;
  dialogs_.CloseQuestion();
}

void Flash::CloseWithoutAsking() {
  // Asked for even when no write runs: the Write command looks at it once
  // its reminder has closed.
  stop_.Request();
  if (writing_) return;
  close();
}

void Flash::EndBySignal(int signal) {
  if ((writing_ || write_command_) && !signal_status_) signal_status_ = 128 + signal;
  CloseWithoutAsking();
}

QString Flash::Text1Text() const { return text1_->text(); }
std::string Flash::TakeText1AsFlashFile() {
  // Stored as a full path, so that it names the same file whatever folder
  // the next start is in; shown as stored.
  FlashFileName = AbsolutePathOf(text1_->text().toStdString());
  if (QString::fromStdString(FlashFileName) != text1_->text()) {
    text1_->setText(QString::fromStdString(FlashFileName));
  }
  return FlashFileName;
}
void Flash::SetText2(const QString& text) {
  // The sequences end a line the Windows way; the box wants one break.
  QString shown = text;
  shown.replace("\r\n", "\n");
  text2_->setPlainText(shown);
}
void Flash::AppendText2(const QString& line) { text2_->appendPlainText(line); }

void Flash::ReplaceLastText2Line(const QString& line) {
  QTextCursor cursor = text2_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.select(QTextCursor::LineUnderCursor);
  cursor.insertText(line);
}
void Flash::SetText3_0(const QString& text) { text3_0_->setText(text); }
void Flash::ShowRate(const QString& text) { label1_7_->setText(text); }

}  // namespace kakikomi::app
