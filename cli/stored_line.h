// The [COM] values and the devices COM1..COM3 name, read from the run's one
// reading of Mon0.ini: what the settings' own reads give from the file (a
// test holds the two equal).
#pragma once

#include <array>
#include <string>

#include "serial/serial_link.h"
#include "settings/settings_snapshot.h"

namespace kakikomi::cli {

ComSettings ReadComSettings(const SettingsSnapshot& settings);
std::array<std::string, 3> ComDeviceNames(const SettingsSnapshot& settings);
// The line a write opens by what the settings hold.
LineRequest StoredLine(const SettingsSnapshot& settings);

}  // namespace kakikomi::cli
