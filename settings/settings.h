// The settings file Mon0.ini: its path and its three access operations, with
// the semantics of the private-profile calls the file format comes from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kakikomi {

// How the program stores a number: decimal with one leading blank when it is
// not negative ("CPUName= 2"), a minus sign otherwise.
std::string NumberText(long long value);

// The longest text ReadIniString gives back, in bytes.
inline constexpr std::size_t kIniStringLimit = 2599;

class Settings {
 public:
  Settings() = default;
  explicit Settings(std::string ini_path) : IniPath(std::move(ini_path)) {}

  // The integer stored under the key; def when the key, its section or the
  // file is absent or the value is empty. A value that does not begin with a
  // number reads as 0.
  int32_t ReadIniInt(std::string_view section, std::string_view key, int16_t def) const;

  // The value stored under the key, blanks around it trimmed, cut to 2599
  // bytes; "???" when the key, its section or the file is absent.
  std::string ReadIniString(std::string_view section, std::string_view key) const;

  // Stores the value under the key. Only the key's line changes (or the key,
  // its section and the file are added); every other byte of the file stays
  // as it was. The file is replaced atomically, under a lock beside it that
  // every writer of the folder takes, and keeps its owner, group and mode. A
  // file that cannot be read whole, or that the user may not write, is left
  // as it is, and so is the file when the lock stays taken (LockPause).
  // False on a failure, after telling OnWriteFailure why; the
  // callers of the dialogues go on with the value they hold.
  bool WriteIniString(std::string_view section, std::string_view key, std::string_view value) const;

  // Why the settings file is there but cannot be read (a read error, a
  // folder, a FIFO or a device in its place), with what to do about it;
  // empty when it reads or is absent. The reads above give the defaults
  // for such a file, so a front end asks this before a write: the write
  // would otherwise go to the default port, not the one the file names.
  std::string Unreadable() const;

  // Told the reason of each failed write, the system's words included; the
  // front end decides whether and where to show it.
  std::function<void(const std::string& reason)> OnWriteFailure;

  // Holds the thread for a step of the wait for the settings lock another
  // writer holds (at most 10 s in all, then the write fails and says who
  // holds it) and tells whether the wait goes on: false when the program is
  // to end, and the write fails at once, storing nothing. Empty: the
  // system's sleep. Tests give virtual time.
  std::function<bool(int ms)> LockPause;

  // The full path of the settings file: the program folder + "/Mon0.ini".
  std::string IniPath;
};

// Pure functions over the file's text, so the rules can be tested without a disk.
namespace ini {
// The value of the key, or false when the key or its section is absent.
bool Lookup(std::string_view text, std::string_view section, std::string_view key,
            std::string* value);
// The text with the key set to value.
std::string Store(std::string_view text, std::string_view section, std::string_view key,
                  std::string_view value);
// The integer a value reads as (leading blanks skipped, optional sign, decimal digits).
int32_t ParseInt(std::string_view value);
}  // namespace ini

}  // namespace kakikomi
