// What `write --save` stores in Mon0.ini, so that a later bare write does
// the same: the chip, the file, the clock given and the port given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chips/chips.h"
#include "settings/settings.h"
#include "settings/settings_snapshot.h"

namespace kakikomi::cli {

// The COMn a --port names, 0..2; nothing for a device path.
std::optional<int> ComIndexOf(const std::string& port);

// Stores the chip (CPUName), the file (FLASHFileName) and, when one was
// given, the 3069F's clock (Clk69). Called once the file has loaded; false
// at the first value that could not be stored (OnWriteFailure was told).
bool SaveChoices(const Settings& settings, Chip chip, const std::string& file,
                 std::optional<int32_t> clock69);

// Stores the port given as the one the next write opens: COM1..COM3 as the
// port index; a device as the index of the COMn that already names it, or
// else as the device of the port index stored.
// The port's values are read from the run's reading of the file.
void StorePort(const SettingsSnapshot& settings, const std::string& given,
               const std::string& device);

}  // namespace kakikomi::cli
