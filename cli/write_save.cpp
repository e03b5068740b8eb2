#include "cli/write_save.h"

#include <fmt/core.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/console.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::cli {

namespace {

// The path a device is known by, links resolved, for comparing two names.
std::string DeviceKey(const std::string& device) {
  std::error_code ec;
  const std::filesystem::path key = std::filesystem::weakly_canonical(Utf8Path(device), ec);
  return ec || key.empty() ? device : key.string();
}

}  // namespace

std::optional<int> ComIndexOf(const std::string& port) {
  if (port.size() == 4 && (port[0] | 0x20) == 'c' && (port[1] | 0x20) == 'o' &&
      (port[2] | 0x20) == 'm' && port[3] >= '1' && port[3] <= '3') {
    return port[3] - '1';
  }
  return std::nullopt;
}

bool SaveChoices(const Settings& settings, Chip chip, const std::string& file,
                 std::optional<int32_t> clock69) {
  if (!StoreFlashFileName(settings, file)) return false;
  // The chip and the clock in one rewrite.
  std::vector<IniEntry> entries{{"CPU", "CPUName", NumberText(static_cast<int>(chip))}};
  if (clock69) entries.push_back({"CPU", "Clk69", NumberText(*clock69)});
  return WriteIniStrings(settings, entries);
}

void StorePort(const SettingsSnapshot& settings, int handle, const std::string& given,
               const std::string& device) {
  std::vector<IniEntry> entries{{"COM", "hCommDev", NumberText(handle)}};
  if (given.empty()) {
    WriteIniStrings(settings.file(), entries);
    return;
  }
  std::optional<int> index = ComIndexOf(given);
  if (!index) {
    const std::array<std::string, 3> named = ComDeviceNames(settings);
    const std::string key = DeviceKey(device);
    for (int k = 0; k < 3 && !index; ++k) {
      if (DeviceKey(named[static_cast<std::size_t>(k)]) == key) index = k;
    }
  }
  if (!index) {
    // A device no COMn names takes the place of the stored port's; a
    // relative path (a simulator's link) is kept whole, as the file is, for
    // a write started from another folder.
    const int16_t stored = ReadComSettings(settings).ComPortIndex;
    index = stored >= 0 && stored <= 2 ? stored : 0;
    std::filesystem::path path = Utf8Path(device);
    std::error_code ec;
    if (!path.has_root_directory()) {
      // "." parts go; ".." stays, as it may step back over a link.
      std::filesystem::path whole = std::filesystem::current_path(ec);
      for (const std::filesystem::path& part : path) {
        if (part != ".") whole /= part;
      }
      path = whole;
    }
    const std::u8string whole = path.u8string();
    entries.push_back({"COM", fmt::format("COM{}", *index + 1),
                       ec ? device : std::string(whole.begin(), whole.end())});
  }
  entries.push_back({"COM", "COMPORT", NumberText(*index)});
  // The handle and the port in one rewrite.
  WriteIniStrings(settings.file(), entries);
}

}  // namespace kakikomi::cli
