// One copy of the program per program folder: the settings file and the
// serial port belong to one copy at a time. The lock is an flock on a file
// named after the folder, so it goes away with the process however it ends.
// The file lies in $XDG_RUNTIME_DIR, or in a folder of the user's own in
// $TMPDIR (or /tmp) when that is unset or open to others.
#pragma once

#include <string>

namespace kakikomi::app {

class SingleInstance {
 public:
  explicit SingleInstance(const std::string& program_folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another copy holds the folder.
  bool Held() const { return held_; }
  // Empty when no folder for it could be trusted.
  const std::string& LockPath() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace kakikomi::app
