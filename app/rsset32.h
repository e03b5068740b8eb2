// Rsset32, the serial settings dialog: the line's settings, the port and the
// device each of COM1..COM3 stands for. The write shows it when its port
// cannot be opened; 設定(&S) shows it at any time.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/serial_link.h"

class QComboBox;
class QPushButton;

namespace kakikomi::app {

class Dialogs;

class Rsset32 : public QDialog {
 public:
  // Why the dialog is up. After a failed opening, OK is refused while the
  // port (its number and the device behind it) is the one that failed; from
  // the menu any OK is taken.
  enum class Purpose { RetryOpening, Settings };

  // Loads the lists from settings; OK writes the lists back into settings
  // and, when the port was changed, clears send_errors_ignored and closes.
  Rsset32(ComSettings& settings, int16_t& send_errors_ignored, Dialogs& dialogs,
          QWidget* parent = nullptr, Purpose purpose = Purpose::RetryOpening);

  QComboBox* List(int index) const { return lists_[static_cast<std::size_t>(index)]; }
  // RSDev: the device behind the port chosen in RSSet(4).
  QComboBox* DeviceList() const { return device_; }

  // Tells, on the port list's items and on the list itself, the device each
  // of COM1..COM3 stands for and whether it is there; the items keep their
  // names.
  void ShowDevices(const std::array<std::string, 3>& devices);

  // The devices COM1..COM3 stand for (shown as ShowDevices shows them) and
  // the system's serial devices to
  // choose from: each device's by-id names first (they stay with the
  // adapter whatever its number), then its node, with the processes that
  // hold it. A name can also be typed.
  void OfferDevices(const std::array<std::string, 3>& devices,
                    const std::vector<SerialDevice>& present);
  // What the devices are after OK (the ones offered unless the user chose
  // others).
  const std::array<std::string, 3>& Devices() const { return devices_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCmdSet(int index);
  void OnCancel();
  // RSDev shows the device of the port RSSet(4) names.
  void ShowDeviceOf(int port);
  // Takes what RSDev shows as the device of the port shown.
  void TakeDevice();

  ComSettings& settings_;
  int16_t& send_errors_ignored_;
  Dialogs& dialogs_;
  Purpose purpose_;
  int16_t InitialPortIndex = 0;
  std::array<QComboBox*, 6> lists_{};
  QComboBox* device_ = nullptr;
  std::array<std::string, 3> devices_;
  std::array<std::string, 3> initial_devices_;
  int device_shown_for_ = -1;  // the port whose device RSDev shows
};

// The text an item of RSDev shows for a name of a device: the name, and who
// holds the device when a process does.
QString DeviceItemText(const std::string& name, const SerialDevice& device);

}  // namespace kakikomi::app
