// The serial settings as Mon0.ini keeps them: the [COM] keys and the devices
// COM1..COM3 name, read into the line a write opens and stored back.
#pragma once

#include <array>
#include <string>

#include "serial/serial_link.h"
#include "settings/settings.h"

namespace kakikomi {

class SettingsSnapshot;

// The [COM] keys with their defaults, and the devices COM1..COM3 name; from
// the file, or from a run's one reading of it, with the same values.
ComSettings ReadComSettings(const Settings& settings);
ComSettings ReadComSettings(const SettingsSnapshot& settings);
void WriteComSettings(Settings& settings, const ComSettings& com);

// The device port index 0..2 (COM1..COM3) stands for: keys COM1..COM3 of
// section COM, with the system's defaults (DefaultComDevice: on Linux
// /dev/ttyUSB0, /dev/ttyUSB1, /dev/ttyS0; on Windows \\.\COM1 to
// \\.\COM3); empty for other indices.
std::string ComDeviceName(const Settings& settings, int port_index);
std::array<std::string, 3> ComDeviceNames(const Settings& settings);
std::array<std::string, 3> ComDeviceNames(const SettingsSnapshot& settings);

// The line a write opens by what the settings hold: the [COM] keys and the
// devices COM1..COM3 name.
LineRequest StoredLine(const Settings& settings);
LineRequest StoredLine(const SettingsSnapshot& settings);

}  // namespace kakikomi
