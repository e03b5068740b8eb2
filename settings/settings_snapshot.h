// Mon0.ini read once: one reading of the file held for a whole run, its
// reads answered from it as Settings answers them from the file, so a run
// that needs twenty values opens the file once and sees one state of it.
// Writes still go through the Settings, one key at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kakikomi {

class SettingsSnapshot {
 public:
  // Reads settings' file now.
  explicit SettingsSnapshot(const Settings& settings);

  // As Settings::Unreadable for the reading this snapshot holds.
  const std::string& Unreadable() const { return unreadable_; }
  // As Settings::ReadIniInt and ReadIniString, over the reading.
  int32_t ReadIniInt(std::string_view section, std::string_view key, int16_t def) const;
  std::string ReadIniString(std::string_view section, std::string_view key) const;

  // The file, for the values a run stores.
  const Settings& file() const { return settings_; }

 private:
  const Settings& settings_;
  bool read_ = false;  // the file was there and read whole
  std::string text_;
  std::string unreadable_;
};

// Keys a run stores together, in one rewrite of the file: as
// Settings::WriteIniString stores one (the lock, the links, OnWriteFailure
// told why), for every key at once. False when nothing was stored.
struct IniEntry {
  std::string section, key, value;
};
bool WriteIniStrings(const Settings& settings, const std::vector<IniEntry>& entries);

// The values of settings/stored_choices.h, read from a snapshot.
bool StoredFastWrite(const SettingsSnapshot& settings);
bool StoredVerify(const SettingsSnapshot& settings);
int32_t StoredClock69(const SettingsSnapshot& settings);

}  // namespace kakikomi
