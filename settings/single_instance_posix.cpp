#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "settings/single_instance.h"

namespace kakikomi {

namespace {

// A folder only this user can put names into: anyone else could make the
// lock's name first, and hold it or point it elsewhere.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The folder the lock lies in: the session's runtime folder, or one of the
// user's own in the temporary folder, made when missing. Empty when neither
// can be trusted.
std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  const std::string own = base + "/kakikomi-" + std::to_string(static_cast<unsigned>(::geteuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(own) ? own : std::string();
}

}  // namespace

SingleInstance::SingleInstance(const std::string& program_folder) {
  // A lock that cannot be made safely must not keep the user from working:
  // the copy runs as if it held it.
  held_ = true;
  const std::string folder = LockFolder();
  if (folder.empty()) return;
  char name[40];
  std::snprintf(name, sizeof name, "/kakikomi-%016llx.lock",
                static_cast<unsigned long long>(FolderHash(program_folder)));
  path_ = folder + name;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  lock_ = fd;
  held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::~SingleInstance() {
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

}  // namespace kakikomi
