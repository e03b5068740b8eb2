// How the settings layer reaches the system's files; one form per system
// (file_access_posix.cpp, file_access_win32.cpp), the INI rules written once
// above it in settings.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kakikomi::settings_detail {

// What stands between a folder and a name in a path the program makes.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// The folder --dir names as a whole path, with no separator at its end
// (but a root's own).
std::string WholeFolderPath(const std::string& dir);

// Whether the executable's folder is the program folder: the user may write
// there and it is not a place every user of the machine shares.
bool ExecutableFolderServes(const std::string& exe_folder);

// The per-user folder, where the executable's does not serve. Empty, with
// why, when the system names none.
std::string UserFolder(std::string* why);

// Makes the folder and those above it when missing; false, with why (may
// be null), when it is still no folder.
bool MakeFolder(const std::string& folder, std::string* why);

#ifdef _WIN32
// The program holds paths in UTF-8; the system's wide calls take UTF-16.
// Bytes that are no UTF-8 come out as U+FFFD, never as another name.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
#endif

// A settings file larger than this is not a settings file; reading it whole
// would only take memory.
inline constexpr std::int64_t kIniFileLimit = 16 << 20;

enum class ReadOutcome { kRead, kAbsent, kFailed };

// Reads the whole file, or says why it could not (why may be null). It is
// opened so that nothing planted at its name can stop the program in the
// open, and must be a regular file of a sane size. A read that fails part
// way is a failure, never a shorter file.
ReadOutcome ReadWholeFile(const std::string& path, std::string* text, std::string* why);

// Whether name is one of the temporary files a rewrite of the file base
// makes beside it: base + ".tmp" + the process number + "." + a random
// number, all digits. Only those are cleared as leftovers; other names
// that begin alike (Mon0.ini.tmp-notes) are another tool's or the user's.
inline bool IsTempNameOf(std::string_view name, std::string_view base) {
  const std::string_view prefix = ".tmp";
  if (name.size() <= base.size() + prefix.size() || name.substr(0, base.size()) != base ||
      name.substr(base.size(), prefix.size()) != prefix) {
    return false;
  }
  const std::string_view rest = name.substr(base.size() + prefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dot && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

// The name of the temporary file a rewrite of path writes first (attempt
// counts the names tried), one IsTempNameOf takes for the file's.
std::string TempName(const std::string& path, unsigned attempt);

// How long a settings write waits for the lock another writer holds, and
// the step it waits in.
inline constexpr int kLockWaitMs = 10000;
inline constexpr int kLockStepMs = 100;

// --- The system's calls a rewrite is made of ---
// Each system has its form (file_access_posix.cpp, file_access_win32.cpp);
// RewriteFile (rewrite_file.cpp) puts them in order once.

// The file a settings path stands for, its links followed as far as the
// system's rule allows; false, with why, for a link that is not followed.
bool ResolveSettingsPath(const std::string& path, std::string* file, std::string* why);

// What the new file keeps of the one it replaces: on POSIX its owner, group
// and mode (for a first file made by a root run, the folder's owner), on
// Windows its attributes.
struct FileKeeping {
  bool exists = false;
  bool keep_owner = false;
  std::uint32_t owner = 0, group = 0, mode = 0;
  std::uint32_t attributes = 0;
};

// Looks at the file a rewrite is to replace: false, with why, when it may
// not be (no regular file, made read-only, another user's); absent is no
// failure (keep->exists stays false).
bool ExamineTarget(const std::string& file, FileKeeping* keep, std::string* why);

// The lock beside the settings file every writer of its folder takes.
class SettingsLock {
 public:
  explicit SettingsLock(std::string lock_path);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  enum class Attempt { kLocked, kHeld, kFailed };
  // One try, without waiting: kHeld while another writer holds it, kFailed
  // (with why) when it cannot be had at all.
  Attempt TryLock(std::string* why);
  // Why the write gives up once the lock has been held kLockWaitMs: the
  // lock and, where the system tells, who holds it.
  std::string HeldTooLong() const;
  // Gives a lock file this run made to whom the settings file is kept for,
  // so that one left by a killed run is theirs to take away.
  void GiveTo(const FileKeeping& keep);

  struct System;

 private:
  std::string path_;
  System* system_;
};

// Clears the temporary files of rewrites of base that were killed before
// their replacement (IsTempNameOf; on POSIX only this user's).
void ClearLeftovers(const std::string& folder, const std::string& base);

// The system's handle of a file being written.
using FileHandle = std::intptr_t;
// Makes a new file at path for this user alone; false with the system's
// words, *taken when the name was there already.
bool CreateNewFile(const std::string& path, FileHandle* handle, bool* taken, std::string* words);
// Writes out into it, gives it what keep says, makes it durable and closes
// it; false with the system's words.
bool FillAndClose(FileHandle handle, const std::string& path, const std::string& out,
                  const FileKeeping& keep, std::string* words);
// Puts the new file in the old one's place (or at its name, for a first
// file); false with the system's words.
bool PutInPlace(const std::string& fresh, const std::string& file, const FileKeeping& keep,
                std::string* words);
void RemoveFile(const std::string& path);
void SleepMs(int ms);

// The folder a path names its file in, and the file's own name.
std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);

// One read-modify-write of the settings file at path: under the lock beside
// it that every writer of the folder takes, the file's text (empty when it
// is absent) goes through edit, and what comes out replaces the file
// atomically. A file that cannot be read whole, or that this user may not
// write, is left as it is. The lock is waited for at most kLockWaitMs, in
// pauses of kLockStepMs (pause holds the thread and gives false when the
// wait is to end at once; empty: the system's sleep). False, with why, on a
// failure.
bool RewriteFile(const std::string& path,
                 const std::function<std::string(const std::string&)>& edit,
                 const std::function<bool(int ms)>& pause, std::string* why);

}  // namespace kakikomi::settings_detail
