#include "settings/com_settings.h"

#include <fmt/format.h>

#include "settings/settings_snapshot.h"

namespace kakikomi {

namespace {

constexpr const char* kSection = "COM";

// The file's own reads and a run's one reading of it give the same values:
// both read through these.
template <typename Reader>
ComSettings ReadComFrom(const Reader& settings) {
  auto read = [&](const char* key, int16_t def) {
    return static_cast<int16_t>(settings.ReadIniInt(kSection, key, def));
  };
  ComSettings com;
  com.ComPortIndex = read("COMPORT", 0);
  com.BaudIndex = read("BAUDRATE", 3);
  com.DataSizeIndex = read("DATASIZE", 1);
  com.StopBitIndex = read("STOPBIT", 0);
  // No parity when the file says nothing: the boot mode measures the low
  // period of a 0x00 byte in the 8N1 frame, and a parity bit lengthens it.
  com.ParityIndex = read("PARITY", 0);
  com.FlowIndex = read("XFLOW", 0);
  com.RxCRLF = read("RxCRLF", 0);
  com.TxCRLF = read("TxCRLF", 1);
  return com;
}

template <typename Reader>
std::string ComDeviceFrom(const Reader& settings, int port_index) {
  if (port_index < 0 || port_index > 2) return {};
  const std::string key = fmt::format("COM{}", port_index + 1);
  std::string dev = settings.ReadIniString(kSection, key);
  // "???" is what an absent key reads as; an empty value names no device
  // either, so both fall back to the default.
  if (dev == "???" || dev.empty()) return DefaultComDevice(port_index);
  return dev;
}

template <typename Reader>
std::array<std::string, 3> ComDevicesFrom(const Reader& settings) {
  return {ComDeviceFrom(settings, 0), ComDeviceFrom(settings, 1), ComDeviceFrom(settings, 2)};
}

template <typename Reader>
LineRequest StoredLineFrom(const Reader& settings) {
  LineRequest line;
  line.com = ReadComFrom(settings);
  line.com_devices = ComDevicesFrom(settings);
  return line;
}

}  // namespace

ComSettings ReadComSettings(const Settings& settings) { return ReadComFrom(settings); }
ComSettings ReadComSettings(const SettingsSnapshot& settings) { return ReadComFrom(settings); }

std::string ComDeviceName(const Settings& settings, int port_index) {
  return ComDeviceFrom(settings, port_index);
}
std::array<std::string, 3> ComDeviceNames(const Settings& settings) {
  return ComDevicesFrom(settings);
}
std::array<std::string, 3> ComDeviceNames(const SettingsSnapshot& settings) {
  return ComDevicesFrom(settings);
}

LineRequest StoredLine(const Settings& settings) { return StoredLineFrom(settings); }
LineRequest StoredLine(const SettingsSnapshot& settings) { return StoredLineFrom(settings); }

void WriteComSettings(Settings& settings, const ComSettings& com) {
  auto write = [&](const char* key, int16_t value) {
    settings.WriteIniString(kSection, key, NumberText(value));
  };
  write("COMPORT", com.ComPortIndex);
  write("BAUDRATE", com.BaudIndex);
  write("DATASIZE", com.DataSizeIndex);
  write("STOPBIT", com.StopBitIndex);
  write("PARITY", com.ParityIndex);
  write("XFLOW", com.FlowIndex);
  write("RxCRLF", com.RxCRLF);
  write("TxCRLF", com.TxCRLF);
}

}  // namespace kakikomi
