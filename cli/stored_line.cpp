/*
 * Builds the serial line a write opens from one snapshot of the settings: the numeric [COM]
 * values, then the device each of COM1..COM3 stands for. Both come from the same snapshot, so they
 * cannot disagree about the file's contents.
 */
#include "cli/stored_line.h"

#include <fmt/core.h>

namespace kakikomi::cli {

ComSettings ReadComSettings(const SettingsSnapshot& settings) {
  // Each call passes the field's own initial value as the default, so ComSettings stays the one
  // place where defaults are set. The cast narrows to 16 bits without a range check.
  auto read = [&](const char* key, int16_t def) {
    return static_cast<int16_t>(settings.ReadIniInt("COM", key, def));
  };
  ComSettings com;
  com.ComPortIndex = read("COMPORT", com.ComPortIndex);
  com.BaudIndex = read("BAUDRATE", com.BaudIndex);
  com.DataSizeIndex = read("DATASIZE", com.DataSizeIndex);
  com.StopBitIndex = read("STOPBIT", com.StopBitIndex);
  com.ParityIndex = read("PARITY", com.ParityIndex);
  com.FlowIndex = read("XFLOW", com.FlowIndex);
  com.RxCRLF = read("RxCRLF", com.RxCRLF);
  com.TxCRLF = read("TxCRLF", com.TxCRLF);
  return com;
}

std::array<std::string, 3> ComDeviceNames(const SettingsSnapshot& settings) {
  std::array<std::string, 3> names;
  for (int i = 0; i < 3; ++i) {
    // Keys count from 1 while the array counts from 0: i = 0 reads COM1 into names[0].
    std::string dev = settings.ReadIniString("COM", fmt::format("COM{}", i + 1));
    // An absent key and an empty value name no device: the system's default.
    names[static_cast<std::size_t>(i)] = dev == "???" || dev.empty() ? DefaultComDevice(i) : dev;
  }
  return names;
}

LineRequest StoredLine(const SettingsSnapshot& settings) {
  LineRequest line;
  line.com = ReadComSettings(settings);
  line.com_devices = ComDeviceNames(settings);
  return line;
}

}  // namespace kakikomi::cli
