#include "app/rsset32.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/twips.h"

namespace kakikomi::app {

namespace {

QString U8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QLabel* WhiteLabel(const char* text, const QString& name, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setAutoFillBackground(true);
  QPalette lp = label->palette();
  lp.setColor(QPalette::Window, Qt::white);
  label->setPalette(lp);
  return label;
}

}  // namespace

Rsset32::Rsset32(window::Rsset32Model& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      model_(model) {
  setObjectName("Rsset32");
  setWindowTitle(QString::fromUtf8("RS232の設定"));
  setModal(true);
  // A row taller than the two rows of lists: the device behind the port
  // stands under them, across the dialog.
  StyleFixedWindow(this, 9, 3615, 2745, 3870, 1305);

  // Two rows of three lists, each under its white label.
  for (int i = 0; i < 6; ++i) {
    const window::Rsset32List& info = window::Rsset32Lists()[static_cast<std::size_t>(i)];
    const double left = 120 + (i % 3) * 1140;
    const double top = 90 + (i / 3) * 660;
    PlaceInTwips(WhiteLabel(info.label, QString("Label1(%1)").arg(i), this), left, top, 1080, 240);
    auto* list = new QComboBox(this);
    list->setObjectName(info.name);
    list->setEditable(false);
    for (const char* item : info.items) list->addItem(QString::fromUtf8(item));
    // A value with no item of its own shows no selection, and OK keeps it.
    list->setCurrentIndex(model_.Selected(i));
    PlaceInTwips(list, left, top + 255, 1080, 330);
    lists_[static_cast<std::size_t>(i)] = list;
  }

  // The device each port stands for, on the port list's items and on the
  // list itself; the items keep their names.
  QComboBox* port = lists_[window::kPortList];
  for (int i = 0; i < port->count() && i < 3; ++i) {
    port->setItemData(i, U8(model_.PortTip(i)), Qt::ToolTipRole);
  }
  auto follow = [port] { port->setToolTip(port->currentData(Qt::ToolTipRole).toString()); };
  follow();
  connect(port, &QComboBox::currentIndexChanged, this, follow);

  PlaceInTwips(WhiteLabel("デバイス", "Label1(6)", this), 120, 1410, 3360, 240);
  device_ = new QComboBox(this);
  device_->setObjectName("RSDev");
  // A device the system does not list (a link of one's own) can be typed.
  device_->setEditable(true);
  device_->setInsertPolicy(QComboBox::NoInsert);
  for (const window::DeviceItem& item : model_.DeviceItems()) {
    device_->addItem(U8(item.text), U8(item.name));
  }
  PlaceInTwips(device_, 120, 1665, 3360, 330);
  // An item shows who holds its device; what is kept is the name alone.
  connect(device_, &QComboBox::activated, this,
          [this](int i) { device_->setEditText(device_->itemData(i).toString()); });
  ShowDeviceOf(port->currentIndex());
  connect(port, &QComboBox::currentIndexChanged, this, [this](int p) {
    TakeDevice();
    ShowDeviceOf(p);
  });

  auto* set = new QPushButton(QString::fromUtf8("設定"), this);
  set->setObjectName("CmdSet(0)");
  set->setDefault(true);
  set->setAutoDefault(true);
  PlaceInTwips(set, 1380, 2160, 1020, 390);
  connect(set, &QPushButton::clicked, this, [this] { OnCmdSet(); });

  auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName("Cancel");
  cancel->setAutoDefault(false);
  PlaceInTwips(cancel, 2520, 2160, 1020, 390);
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void Rsset32::keyPressEvent(QKeyEvent* event) {
  // Esc must not leave this dialog: only its buttons and the close box do.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Rsset32::ShowDeviceOf(int port) {
  device_shown_for_ = port >= 0 && port < 3 ? port : -1;
  device_->setEnabled(device_shown_for_ >= 0);
  const QString name = U8(model_.DeviceOf(port));
  const int item = device_->findData(name);
  if (item >= 0) device_->setCurrentIndex(item);
  device_->setEditText(name);
  device_->setToolTip(device_shown_for_ >= 0 ? U8(model_.PortTip(port)) : QString());
}

void Rsset32::TakeDevice() {
  if (device_shown_for_ >= 0) {
    model_.SetDevice(device_shown_for_, device_->currentText().toStdString());
  }
}

void Rsset32::OnCmdSet() {
  TakeDevice();
  std::array<int, 6> chosen{};
  for (int i = 0; i < 6; ++i)
    chosen[static_cast<std::size_t>(i)] = lists_[static_cast<std::size_t>(i)]->currentIndex();
  if (model_.Ok(chosen)) accept();
}

}  // namespace kakikomi::app
