// The rules of RS232の設定, the serial settings dialog, apart from any
// toolkit: its six lists, what each selects when it loads, the device
// behind the chosen port, and what OK and Cancel do. A view draws the
// lists, the device box and the buttons, and hands the user's choices here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/serial_link.h"

namespace kakikomi::window {

class Dialogs;

struct Rsset32List {
  const char* name;   // RSSet(i)
  const char* label;  // the white label above it
  std::vector<const char*> items;
  int16_t ComSettings::*setting;
};
// RSSet(0) to RSSet(5): 通信速度, データ長, ｽﾄｯﾌﾟﾋﾞｯﾄ, パリティ, ポート, X制御.
const std::array<Rsset32List, 6>& Rsset32Lists();
inline constexpr int kPortList = 4;

// An item of RSDev: what it shows (the name, and who holds the device) and
// the name it stands for.
struct DeviceItem {
  std::string text;
  std::string name;
};

class Rsset32Model {
 public:
  // Why the dialog is up. After a failed opening, OK is refused while the
  // port (its number and the device behind it) is the one that failed; from
  // the menu any OK is taken.
  enum class Purpose { RetryOpening, Settings };

  Rsset32Model(ComSettings& settings, int16_t& send_errors_ignored, Dialogs& dialogs,
               Purpose purpose = Purpose::RetryOpening);

  // The item list i selects as the dialog loads; -1 for a value with no
  // item (only a hand-edited settings file gives one: OK then keeps it).
  int Selected(int list) const;

  // The devices COM1..COM3 stand for, and the system's serial devices to
  // choose from: each device's by-id names first (they stay with the
  // adapter whatever its number), then its node.
  void OfferDevices(const std::array<std::string, 3>& devices,
                    const std::vector<SerialDevice>& present);
  const std::vector<DeviceItem>& DeviceItems() const { return items_; }
  // The device of port 0..2 as it stands now; empty for another index.
  std::string DeviceOf(int port) const;
  // The user chose or typed text for port's device: an item's text stands
  // for its name.
  void SetDevice(int port, const std::string& text);
  // What RSSet(4)'s items tell: "COM1 = /dev/ttyUSB0", and
  // 「（見つかりません）」 when the device is not there.
  std::string PortTip(int port) const;
  const std::array<std::string, 3>& Devices() const { return devices_; }

  // OK with the lists' selections (-1: none): true when the dialog is to
  // close, false after the box that says the port has not changed.
  bool Ok(const std::array<int, 6>& chosen);
  bool Accepted() const { return accepted_; }

 private:
  ComSettings& settings_;
  int16_t& send_errors_ignored_;
  Dialogs& dialogs_;
  Purpose purpose_;
  int16_t InitialPortIndex = 0;
  std::array<std::string, 3> devices_;
  std::array<std::string, 3> initial_devices_;
  std::vector<DeviceItem> items_;
  bool accepted_ = false;
};

// The text of an item of RSDev for a name of a device.
std::string DeviceItemText(const std::string& name, const SerialDevice& device);

}  // namespace kakikomi::window
