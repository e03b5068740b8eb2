/*
 * Maps each remembered choice to a fixed section and key of the settings file, numbers going
 * through NumberText. Only the flash file name passes the write's result back; the other setters
 * drop it, so their failures show only through OnWriteFailure.
 */
#include "settings/stored_choices.h"

#include <filesystem>

namespace kakikomi {

bool StoredFastWrite(const Settings& settings) {
  return settings.ReadIniInt("Write", "Fast", 0) != 0;
}

void StoreFastWrite(const Settings& settings, bool fast) {
  settings.WriteIniString("Write", "Fast", NumberText(fast ? 1 : 0));
}

bool StoredVerify(const Settings& settings) {
  // An unreadable word under the key reads as 0 and so turns verifying off, while an absent key
  // leaves it on.
  return settings.ReadIniInt("Write", "Verify", 1) != 0;
}

void StoreVerify(const Settings& settings, bool verify) {
  settings.WriteIniString("Write", "Verify", NumberText(verify ? 1 : 0));
}

int32_t StoredClock69(const Settings& settings) {
  return settings.ReadIniInt("CPU", "Clk69", 2500);
}

void StoreClock69(const Settings& settings, int32_t clock) {
  settings.WriteIniString("CPU", "Clk69", NumberText(clock));
}

bool StoreFlashFileName(const Settings& settings, const std::string& file) {
  std::string stored = file;
  if (!file.empty() && file != "???") {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(file, ec);
    // The path is tidied as text, so "/a/b/../x" becomes "/a/x" without the file having to exist.
    // If absolute() fails, the name is stored as given.
    if (!ec) stored = whole.lexically_normal().string();
  }
  return settings.WriteIniString("File", "FLASHFileName", stored);
}

void StoreComHandle(const Settings& settings, int handle) {
  settings.WriteIniString("COM", "hCommDev", NumberText(handle));
}

}  // namespace kakikomi
