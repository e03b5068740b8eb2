// The values the front ends keep in Mon0.ini between writes, beside the
// serial settings: the choices of the CPU menu, the 3069F's clock, the file
// last written and the port handle last opened.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace kakikomi {

// Key Fast of section Write, " 1" or " 0", 0 when absent.
bool StoredFastWrite(const Settings& settings);
void StoreFastWrite(const Settings& settings, bool fast);
// Key Verify of section Write, " 1" or " 0", 1 when absent.
bool StoredVerify(const Settings& settings);
void StoreVerify(const Settings& settings, bool verify);
// Key Clk69 of section CPU, in hundredths of a MHz; 2500 when absent.
int32_t StoredClock69(const Settings& settings);
void StoreClock69(const Settings& settings, int32_t clock);
// Key FLASHFileName of section File. A program started from another folder
// reads it, so a relative name is stored made whole against the current
// folder; the first start's "???" and an empty name stay as they are.
// False when it was not stored (OnWriteFailure has been told why).
bool StoreFlashFileName(const Settings& settings, const std::string& file);
// Key hCommDev of section COM.
void StoreComHandle(const Settings& settings, int handle);

}  // namespace kakikomi
