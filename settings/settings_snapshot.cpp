#include "settings/settings_snapshot.h"

#include "settings/file_access.h"

namespace kakikomi {

SettingsSnapshot::SettingsSnapshot(const Settings& settings) : settings_(settings) {
  if (settings.IniPath.empty()) return;
  const settings_detail::ReadOutcome outcome =
      settings_detail::ReadWholeFile(settings.IniPath, &text_, nullptr);
  read_ = outcome == settings_detail::ReadOutcome::kRead;
  // The reason, with what to do, in the file's own words; only a run that
  // ends here looks at the file a second time.
  if (outcome == settings_detail::ReadOutcome::kFailed) unreadable_ = settings.Unreadable();
}

int32_t SettingsSnapshot::ReadIniInt(std::string_view section, std::string_view key,
                                     int16_t def) const {
  std::string value;
  if (!read_ || !ini::Lookup(text_, section, key, &value) || value.empty()) return def;
  return ini::ParseInt(value);
}

std::string SettingsSnapshot::ReadIniString(std::string_view section, std::string_view key) const {
  std::string value;
  if (!read_ || !ini::Lookup(text_, section, key, &value)) return "???";
  if (value.size() > kIniStringLimit) value.resize(kIniStringLimit);
  // The value comes back up to its first NUL, as from a C buffer.
  const std::size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  return value;
}

bool WriteIniStrings(const Settings& settings, const std::vector<IniEntry>& entries) {
  std::string why;
  if (settings.IniPath.empty()) {
    why = "no settings file is named";
  } else if (settings_detail::RewriteFile(
                 settings.IniPath,
                 [&](const std::string& text) {
                   std::string edited = text;
                   for (const IniEntry& e : entries) {
                     edited = ini::Store(edited, e.section, e.key, e.value);
                   }
                   return edited;
                 },
                 settings.LockPause, &why)) {
    return true;
  }
  if (settings.OnWriteFailure) settings.OnWriteFailure(why);
  return false;
}

bool StoredFastWrite(const SettingsSnapshot& settings) {
  return settings.ReadIniInt("Write", "Fast", 0) != 0;
}

bool StoredVerify(const SettingsSnapshot& settings) {
  return settings.ReadIniInt("Write", "Verify", 1) != 0;
}

int32_t StoredClock69(const SettingsSnapshot& settings) {
  return settings.ReadIniInt("CPU", "Clk69", 2500);
}

}  // namespace kakikomi
