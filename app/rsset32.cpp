/*
 * Edits six serial settings through one table, Lists(), that ties each list's label and items to
 * its ComSettings field, so loading in the constructor and storing in OnCmdSet walk the same rows.
 * The settings and the error flag are the caller's own objects and must outlive the dialog. 設定
 * stores the choices first and then compares the port with the one at opening: a new port closes
 * the dialog, the same port brings a message and leaves it open. Cancelling restores nothing that
 * an earlier 設定 stored.
 */
#include "app/rsset32.h"

#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/dialogs.h"
#include "app/twips.h"

namespace kakikomi::app {

namespace {

// An item's place in items is the value stored in the field: choosing 9600 stores 4 in BaudIndex.
// Reordering items would change what existing settings mean.
struct ListInfo {
  const char* label;
  std::vector<const char*> items;
  int16_t ComSettings::*setting;
};

// The order is also the order of lists_, and ShowDevices counts on the ports being at index 4.
const std::array<ListInfo, 6>& Lists() {
  static const std::array<ListInfo, 6> lists{{
      {"通信速度",
       {"600", "1200", "2400", "4800", "9600", "19200", "38400", "56000", "57600", "115200"},
       &ComSettings::BaudIndex},
      {"データ長", {"7ﾋﾞｯﾄ", "8ﾋﾞｯﾄ"}, &ComSettings::DataSizeIndex},
      {"ｽﾄｯﾌﾟﾋﾞｯﾄ", {"1ﾋﾞｯﾄ", "2ﾋﾞｯﾄ"}, &ComSettings::StopBitIndex},
      {"パリティ", {"なし", "奇数", "偶数"}, &ComSettings::ParityIndex},
      {"ポート", {"COM1", "COM2", "COM3"}, &ComSettings::ComPortIndex},
      {"X制御", {"なし", "XOn/XOff"}, &ComSettings::FlowIndex},
  }};
  return lists;
}

}  // namespace

Rsset32::Rsset32(ComSettings& settings, int16_t& send_errors_ignored, Dialogs& dialogs,
                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      settings_(settings),
      send_errors_ignored_(send_errors_ignored),
      dialogs_(dialogs) {
  setObjectName("Rsset32");
  setWindowTitle(QString::fromUtf8("RS232の設定"));
  StyleFixedWindow(this, 9, 3615, 2025, 3870, 1305);

  // Two rows of three lists, each under its white label.
  for (int i = 0; i < 6; ++i) {
    const ListInfo& info = Lists()[static_cast<std::size_t>(i)];
    const double left = 120 + (i % 3) * 1140;
    // Integer division picks the row: i = 4 gives column 1, row 1, so left 1260 and top 750, with
    // its list at 1005.
    const double top = 90 + (i / 3) * 660;
    auto* label = new QLabel(QString::fromUtf8(info.label), this);
    label->setObjectName(QString("Label1(%1)").arg(i));
    label->setAutoFillBackground(true);
    QPalette lp = label->palette();
    lp.setColor(QPalette::Window, Qt::white);
    label->setPalette(lp);
    PlaceInTwips(label, left, top, 1080, 240);

    auto* list = new QComboBox(this);
    list->setObjectName(QString("RSSet(%1)").arg(i));
    list->setEditable(false);
    for (const char* item : info.items) list->addItem(QString::fromUtf8(item));
    // A value with no item of its own (only a hand-edited settings file
    // gives one) shows no selection, and OK then keeps it.
    const int value = settings_.*info.setting;
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    PlaceInTwips(list, left, top + 255, 1080, 330);
    lists_[static_cast<std::size_t>(i)] = list;
  }
  InitialPortIndex = settings_.ComPortIndex;

  auto* set = new QPushButton(QString::fromUtf8("設定"), this);
  set->setObjectName("CmdSet(0)");
  set->setDefault(true);
  set->setAutoDefault(true);
  PlaceInTwips(set, 1380, 1440, 1020, 390);
  connect(set, &QPushButton::clicked, this, [this] { OnCmdSet(0); });

  auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName("Cancel");
  // Otherwise Enter would press ｷｬﾝｾﾙ while it has the focus; this way it goes to 設定, the default.
  cancel->setAutoDefault(false);
  PlaceInTwips(cancel, 2520, 1440, 1020, 390);
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void Rsset32::keyPressEvent(QKeyEvent* event) {
  // Esc must not leave this dialog: only its buttons and the close box do.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Rsset32::OnCmdSet(int /*index*/) {
  for (int i = 0; i < 6; ++i) {
    const int chosen = lists_[static_cast<std::size_t>(i)]->currentIndex();
    // A list without a selection reports -1 and is passed over: a stored BaudIndex of 12 stays 12.
    if (chosen >= 0) settings_.*Lists()[static_cast<std::size_t>(i)].setting = int16_t(chosen);
  }
  settings_.RxCRLF = 0;
  settings_.TxCRLF = 0;
  if (settings_.ComPortIndex == InitialPortIndex) {
    dialogs_.Message(this, QString::fromUtf8("ポート番号が変更されていません"), Buttons::Ok,
                     Icon::None);
    return;
  }
  send_errors_ignored_ = 0;
  accept();
}

void Rsset32::OnCancel() { reject(); }

void Rsset32::ShowDevices(const std::array<std::string, 3>& devices) {
  QComboBox* port = lists_[4];
  for (int i = 0; i < port->count() && i < 3; ++i) {
    const QString device = QString::fromStdString(devices[static_cast<std::size_t>(i)]);
    QString tip = QString("COM%1 = %2").arg(i + 1).arg(device);
    // Looked up once per call: a device plugged in later keeps this mark until the next call. A
    // link whose target is gone counts as absent.
    if (!QFileInfo::exists(device)) tip += QString::fromUtf8("（見つかりません）");
    port->setItemData(i, tip, Qt::ToolTipRole);
  }
  auto follow = [port] { port->setToolTip(port->currentData(Qt::ToolTipRole).toString()); };
  // The signal comes only on a change, so the item already selected needs this first call. With no
  // selection the tip is empty.
  follow();
  connect(port, &QComboBox::currentIndexChanged, this, follow);
}

}  // namespace kakikomi::app
