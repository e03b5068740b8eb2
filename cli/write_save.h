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

// Stores the file (FLASHFileName), then in one rewrite the chip (CPUName) and, when one was
// given, the 3069F's clock (Clk69). Called once the file has loaded; false
// at the first value that could not be stored (OnWriteFailure was told).
bool SaveChoices(const Settings& settings, Chip chip, const std::string& file,
                 std::optional<int32_t> clock69);

// Stores the handle of the port that opened (hCommDev) and, when one was
// given (given not empty), the port as the one the next write opens:
// COM1..COM3 as the port index; a device as the index of the COMn that
// already names it, or else as the device of the port index stored. One
// rewrite of the file; the port's values are read from the run's reading.
void StorePort(const SettingsSnapshot& settings, int handle, const std::string& given,
               const std::string& device);

}  // namespace kakikomi::cli
