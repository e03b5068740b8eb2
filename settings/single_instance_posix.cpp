#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The folder made when missing, then judged; false with why when it is no
// folder of this user's alone.
bool OwnFolder(const std::string& folder, std::string* why) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!IsPrivateFolder(folder)) {
    *why = folder + " is not a folder of this user's alone";
    return false;
  }
  return true;
}

// The user's cache folder, which nobody else can take: $XDG_CACHE_HOME, or
// .cache in the home folder.
std::string CacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::geteuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.cache";
}

// The folder the lock lies in: the session's runtime folder, or one of the
// user's own in the temporary folder, made when missing; when someone else
// has taken that one's name, one in the user's cache folder. Empty, with
// why, when none can be trusted.
std::string LockFolder(std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  const std::string own = base + "/kakikomi-" + std::to_string(static_cast<unsigned>(::geteuid()));
  std::string tmp_why;
  if (OwnFolder(own, &tmp_why)) return own;
  const std::string cache = CacheFolder();
  std::string cache_why = "no home folder is known";
  if (!cache.empty()) {
    // The cache folder itself may be missing on a fresh account.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
      cache_why = "cannot make " + cache + ": " + std::strerror(errno);
    } else if (OwnFolder(cache + "/kakikomi", &cache_why)) {
      return cache + "/kakikomi";
    }
  }
  *why = tmp_why + ", and " + cache_why;
  return {};
}

}  // namespace

SingleInstance::SingleInstance(const std::string& program_folder) {
  // A lock that cannot be made safely must not keep the user from working:
  // the copy runs as if it held it, and Unguarded() says why.
  held_ = true;
  auto unguarded = [this](const std::string& why) {
    unguarded_ = "cannot tell whether another copy runs for this folder: " + why;
  };
  std::string why;
  const std::string folder = LockFolder(&why);
  if (folder.empty()) {
    unguarded(why);
    return;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/kakikomi-%016llx.lock",
                static_cast<unsigned long long>(FolderHash(program_folder)));
  path_ = folder + name;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
  if (fd < 0) {
    unguarded("cannot open the lock " + path_ + ": " + std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    unguarded(path_ + " is not a regular file");
    return;
  }
  lock_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    held_ = false;
  } else {
    unguarded("cannot lock " + path_ + ": " + std::strerror(errno));
  }
}

SingleInstance::~SingleInstance() {
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

}  // namespace kakikomi
