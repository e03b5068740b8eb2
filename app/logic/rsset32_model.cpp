/*
 * Keeps the state of the serial settings dialog without drawing it: six list selections tied to
 * members of ComSettings, and a working copy of the devices behind COM1 to COM3. OfferDevices has
 * to come before the device methods and Ok, since it fills both the working copy and the initial
 * one Ok compares with. Ok writes the selections through the settings reference, while changed
 * devices stay in the model until the caller fetches them.
 */
#include "app/logic/rsset32_model.h"

#include <filesystem>

#include "app/logic/dialogs.h"

namespace kakikomi::window {

// An item's position is the value stored in the setting, so reordering items changes what existing
// settings mean. The lists' own order must match kPortList and the array given to Ok.
const std::array<Rsset32List, 6>& Rsset32Lists() {
  static const std::array<Rsset32List, 6> lists{{
      {"RSSet(0)",
       "通信速度",
       {"600", "1200", "2400", "4800", "9600", "19200", "38400", "56000", "57600", "115200"},
       &ComSettings::BaudIndex},
      {"RSSet(1)", "データ長", {"7ﾋﾞｯﾄ", "8ﾋﾞｯﾄ"}, &ComSettings::DataSizeIndex},
      {"RSSet(2)", "ｽﾄｯﾌﾟﾋﾞｯﾄ", {"1ﾋﾞｯﾄ", "2ﾋﾞｯﾄ"}, &ComSettings::StopBitIndex},
      {"RSSet(3)", "パリティ", {"なし", "奇数", "偶数"}, &ComSettings::ParityIndex},
      {"RSSet(4)", "ポート", {"COM1", "COM2", "COM3"}, &ComSettings::ComPortIndex},
      {"RSSet(5)", "X制御", {"なし", "XOn/XOff"}, &ComSettings::FlowIndex},
  }};
  return lists;
}

// The references must outlive the model. The port index is copied now because Ok overwrites
// settings.ComPortIndex before comparing it.
Rsset32Model::Rsset32Model(ComSettings& settings, int16_t& send_errors_ignored, Dialogs& dialogs,
                           Purpose purpose)
    : settings_(settings),
      send_errors_ignored_(send_errors_ignored),
      dialogs_(dialogs),
      purpose_(purpose),
      InitialPortIndex(settings.ComPortIndex) {}

int Rsset32Model::Selected(int list) const {
  const Rsset32List& l = Rsset32Lists()[static_cast<std::size_t>(list)];
  const int value = settings_.*l.setting;
  // BaudIndex 5 selects "19200"; 10 is past the ten items and gives -1.
  return value >= 0 && value < static_cast<int>(l.items.size()) ? value : -1;
}

std::string DeviceItemText(const std::string& name, const SerialDevice& device) {
  std::string text = name;
  // The suffix is for display only; SetDevice turns the whole text back into the plain name.
  if (!device.holders.empty()) text += "（" + DescribeHolders(device.holders) + " が使用中）";
  return text;
}

void Rsset32Model::OfferDevices(const std::array<std::string, 3>& devices,
                                const std::vector<SerialDevice>& present) {
  devices_ = devices;
  initial_devices_ = devices;
  items_.clear();
  // Two passes put the links of all devices before the first node, so one device can appear
  // several times.
  for (const SerialDevice& d : present) {
    for (const std::string& link : d.by_id) items_.push_back({DeviceItemText(link, d), link});
  }
  for (const SerialDevice& d : present) items_.push_back({DeviceItemText(d.device, d), d.device});
}

std::string Rsset32Model::DeviceOf(int port) const {
  return port >= 0 && port < 3 ? devices_[static_cast<std::size_t>(port)] : std::string();
}

void Rsset32Model::SetDevice(int port, const std::string& typed) {
  if (port < 0 || port > 2) return;
  std::string text = typed;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  // Text that matches no item is kept as typed, so a device outside the list can be entered.
  for (const DeviceItem& item : items_) {
    if (item.text == text) text = item.name;
  }
  // A blank entry leaves the port's device as it was.
  if (!text.empty()) devices_[static_cast<std::size_t>(port)] = text;
}

std::string Rsset32Model::PortTip(int port) const {
  const std::string device = DeviceOf(port);
  std::string tip = "COM" + std::to_string(port + 1) + " = " + device;
  std::error_code ec;
  // A lookup that fails counts as not found.
  if (!std::filesystem::exists(std::filesystem::u8path(device), ec)) tip += "（見つかりません）";
  return tip;
}

bool Rsset32Model::Ok(const std::array<int, 6>& chosen) {
  for (int i = 0; i < 6; ++i) {
    const int c = chosen[static_cast<std::size_t>(i)];
    // Written before the port check below, so a refused OK keeps these values in the settings.
    if (c >= 0) settings_.*Rsset32Lists()[static_cast<std::size_t>(i)].setting = int16_t(c);
  }
  // No list shows these two, so OK resets them whatever they held.
  settings_.RxCRLF = 0;
  settings_.TxCRLF = 0;
  // Another device behind the same number is another port to try.
  if (purpose_ == Purpose::RetryOpening && settings_.ComPortIndex == InitialPortIndex &&
      DeviceOf(InitialPortIndex) ==
          (InitialPortIndex >= 0 && InitialPortIndex < 3
               ? initial_devices_[static_cast<std::size_t>(InitialPortIndex)]
               : std::string())) {
    dialogs_.Message("ポート番号が変更されていません", Buttons::Ok, Icon::None);
    return false;
  }
  // Reached only by an accepted OK; a refusal leaves both members alone.
  send_errors_ignored_ = 0;
  accepted_ = true;
  return true;
}

}  // namespace kakikomi::window
