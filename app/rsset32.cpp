#include "app/rsset32.h"

#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/dialogs.h"
#include "app/twips.h"

namespace kakikomi::app {

namespace {

struct ListInfo {
  const char* label;
  std::vector<const char*> items;
  int16_t ComSettings::*setting;
};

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
                 QWidget* parent, Purpose purpose)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      settings_(settings),
      send_errors_ignored_(send_errors_ignored),
      dialogs_(dialogs),
      purpose_(purpose) {
  setObjectName("Rsset32");
  setWindowTitle(QString::fromUtf8("RS232の設定"));
  // A row taller than the two rows of lists: the device behind the port
  // stands under them, across the dialog.
  StyleFixedWindow(this, 9, 3615, 2745, 3870, 1305);

  // Two rows of three lists, each under its white label.
  for (int i = 0; i < 6; ++i) {
    const ListInfo& info = Lists()[static_cast<std::size_t>(i)];
    const double left = 120 + (i % 3) * 1140;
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

  auto* device_label = new QLabel(QString::fromUtf8("デバイス"), this);
  device_label->setObjectName("Label1(6)");
  device_label->setAutoFillBackground(true);
  QPalette dp = device_label->palette();
  dp.setColor(QPalette::Window, Qt::white);
  device_label->setPalette(dp);
  PlaceInTwips(device_label, 120, 1410, 3360, 240);
  device_ = new QComboBox(this);
  device_->setObjectName("RSDev");
  // A device the system does not list (a link of one's own) can be typed.
  device_->setEditable(true);
  device_->setInsertPolicy(QComboBox::NoInsert);
  PlaceInTwips(device_, 120, 1665, 3360, 330);
  // An item shows who holds its device; what is kept is the name alone.
  connect(device_, &QComboBox::activated, this,
          [this](int i) { device_->setEditText(device_->itemData(i).toString()); });
  connect(lists_[4], &QComboBox::currentIndexChanged, this, [this](int port) {
    TakeDevice();
    ShowDeviceOf(port);
  });

  auto* set = new QPushButton(QString::fromUtf8("設定"), this);
  set->setObjectName("CmdSet(0)");
  set->setDefault(true);
  set->setAutoDefault(true);
  PlaceInTwips(set, 1380, 2160, 1020, 390);
  connect(set, &QPushButton::clicked, this, [this] { OnCmdSet(0); });

  auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName("Cancel");
  cancel->setAutoDefault(false);
  PlaceInTwips(cancel, 2520, 2160, 1020, 390);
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
  TakeDevice();
  for (int i = 0; i < 6; ++i) {
    const int chosen = lists_[static_cast<std::size_t>(i)]->currentIndex();
    if (chosen >= 0) settings_.*Lists()[static_cast<std::size_t>(i)].setting = int16_t(chosen);
  }
  settings_.RxCRLF = 0;
  settings_.TxCRLF = 0;
  // Another device behind the same number is another port to try.
  const auto device_of = [](const std::array<std::string, 3>& devices, int port) {
    return port >= 0 && port < 3 ? devices[static_cast<std::size_t>(port)] : std::string();
  };
  if (purpose_ == Purpose::RetryOpening && settings_.ComPortIndex == InitialPortIndex &&
      device_of(devices_, InitialPortIndex) == device_of(initial_devices_, InitialPortIndex)) {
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
    if (!QFileInfo::exists(device)) tip += QString::fromUtf8("（見つかりません）");
    port->setItemData(i, tip, Qt::ToolTipRole);
  }
  auto follow = [port] { port->setToolTip(port->currentData(Qt::ToolTipRole).toString()); };
  follow();
  connect(port, &QComboBox::currentIndexChanged, this, follow);
}

QString DeviceItemText(const std::string& name, const SerialDevice& device) {
  QString text = QString::fromStdString(name);
  if (!device.holders.empty()) {
    text += QString::fromUtf8("（") + QString::fromStdString(DescribeHolders(device.holders)) +
            QString::fromUtf8(" が使用中）");
  }
  return text;
}

void Rsset32::OfferDevices(const std::array<std::string, 3>& devices,
                           const std::vector<SerialDevice>& present) {
  ShowDevices(devices);
  devices_ = devices;
  initial_devices_ = devices;
  device_->clear();
  for (const SerialDevice& d : present) {
    for (const std::string& link : d.by_id) {
      device_->addItem(DeviceItemText(link, d), QString::fromStdString(link));
    }
  }
  for (const SerialDevice& d : present) {
    device_->addItem(DeviceItemText(d.device, d), QString::fromStdString(d.device));
  }
  device_shown_for_ = -1;
  ShowDeviceOf(lists_[4]->currentIndex());
}

void Rsset32::ShowDeviceOf(int port) {
  device_shown_for_ = port >= 0 && port < 3 ? port : -1;
  if (device_shown_for_ < 0) {
    device_->setEditText({});
    device_->setEnabled(false);
    return;
  }
  device_->setEnabled(true);
  const QString name = QString::fromStdString(devices_[static_cast<std::size_t>(port)]);
  const int item = device_->findData(name);
  if (item >= 0) device_->setCurrentIndex(item);
  device_->setEditText(name);
  QString tip = QString("COM%1 = %2").arg(port + 1).arg(name);
  if (!name.isEmpty() && !QFileInfo::exists(name)) tip += QString::fromUtf8("（見つかりません）");
  device_->setToolTip(tip);
}

void Rsset32::TakeDevice() {
  if (device_shown_for_ < 0) return;
  QString text = device_->currentText().trimmed();
  // An item's text names its holders too: its name is what is kept.
  const int item = device_->findText(text);
  if (item >= 0) text = device_->itemData(item).toString();
  if (!text.isEmpty()) devices_[static_cast<std::size_t>(device_shown_for_)] = text.toStdString();
}

}  // namespace kakikomi::app
