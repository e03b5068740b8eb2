// One copy of the program per program folder: the settings file and the
// serial port belong to one copy at a time. The lock goes away with the
// process however it ends.
//  - POSIX: an flock on a file named after the folder, in $XDG_RUNTIME_DIR,
//    or in a folder of the user's own in $TMPDIR (or /tmp) when that is
//    unset or open to others, or, when that folder's name is another
//    user's or open to others, in one of the user's own in
//    $XDG_CACHE_HOME (or ~/.cache). Where none can be trusted the copy
//    runs, and says it cannot guard.
//  - Windows: a named mutex of the user's session, named after the folder.
#pragma once

#include <cstdint>
#include <string>

namespace kakikomi {

class SingleInstance {
 public:
  explicit SingleInstance(const std::string& program_folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another copy holds the folder.
  bool Held() const { return held_; }
  // The lock file's path (the mutex's name on Windows); empty when no
  // folder for it could be trusted.
  const std::string& LockPath() const { return path_; }
  // Why this copy cannot tell whether another one holds the folder; empty
  // while it guards. A copy that cannot guard still runs (Held() is true):
  // the front end says so.
  const std::string& Unguarded() const { return unguarded_; }

 private:
  std::string path_;
  std::string unguarded_;
  // A descriptor, or a HANDLE on Windows.
  std::intptr_t lock_ = -1;
  bool held_ = false;
};

// The folder's name as the lock is named after it.
std::uint64_t FolderHash(const std::string& text);

}  // namespace kakikomi
