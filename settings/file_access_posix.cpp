// The settings file on a POSIX system: flock, a temporary file and rename.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "settings/file_access.h"

namespace kakikomi::settings_detail {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Why a call failed, in the system's words.
std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// What a name that is no regular file stands for, for the reason told.
std::string NoFileReason(const std::string& path, mode_t mode) {
  const char* what = S_ISDIR(mode)                    ? "a folder"
                     : S_ISFIFO(mode)                 ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "no regular file";
  return path + " is " + what + ", not a regular file";
}

std::string UserText(uid_t uid) { return "user " + std::to_string(static_cast<unsigned>(uid)); }

// The names between the slashes of a path, in order.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The file a settings path stands for. Every link on the way, of the
// folders as of the file itself, is followed to its end, so a rewrite
// replaces what it points to and leaves the link, but only a link that is
// the user's own: in a sticky folder every user may write (/tmp), only one
// of this user's or of the folder's owner, as the kernel's
// protected_symlinks has it, since anyone could have planted it there. A
// link of another user, wherever it lies, leads only to that user's own
// file: else it would have a root run rewrite, or this user read, the file
// of a third one. Root's links (/home on another disk) are the system's and
// lead anywhere. False, with why, for a link that is not followed.
bool ThroughOwnLinks(const std::string& path, std::string* file, std::string* why) {
  const uid_t me = ::geteuid();
  std::vector<std::pair<std::string, uid_t>> foreign;  // links of other users
  std::deque<std::string> rest = Components(path);
  // The part of the path taken so far, with every link in it resolved; ""
  // is the root.
  std::string done;
  if (path.empty() || path[0] != '/') {
    std::error_code ec;
    done = std::filesystem::current_path(ec).string();
    if (ec) done = ".";
    if (done == "/") done.clear();
  }
  for (int hops = 0; !rest.empty();) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // What is done holds no link, so its parent is the folder above.
      const std::size_t slash = done.rfind('/');
      done = slash == std::string::npos ? std::string() : done.substr(0, slash);
      continue;
    }
    const std::string at = done + "/" + name;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = at;
      continue;
    }
    if (++hops > 40) {
      *why = Reason("cannot follow the link", path, ELOOP);
      return false;
    }
    if (st.st_uid != me) {
      const std::string folder = done.empty() ? "/" : done;
      struct stat folder_st {};
      if (::stat(folder.c_str(), &folder_st) != 0) {
        *why = Reason("cannot look at", folder, errno);
        return false;
      }
      const bool shared = (folder_st.st_mode & S_ISVTX) != 0 && (folder_st.st_mode & S_IWOTH) != 0;
      if (shared && st.st_uid != folder_st.st_uid) {
        *why = at + " is a link of " + UserText(st.st_uid) + " in " + folder +
               ", a folder every user may write: it is not followed";
        return false;
      }
      if (st.st_uid != 0) foreign.emplace_back(at, st.st_uid);
    }
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) {
      *why = Reason("cannot follow the link", at, n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    to.resize(static_cast<std::size_t>(n));
    if (to[0] == '/') done.clear();
    const std::deque<std::string> parts = Components(to);
    rest.insert(rest.begin(), parts.begin(), parts.end());
  }
  const std::string resolved = done.empty() ? "/" : done;
  if (!foreign.empty()) {
    // Whose the file is; for one not there yet, whose folder it would be in.
    struct stat st {};
    const bool there = ::stat(resolved.c_str(), &st) == 0;
    if (there || ::stat(FolderOf(resolved).c_str(), &st) == 0) {
      for (const auto& [link, owner] : foreign) {
        if (st.st_uid == owner) continue;
        *why = link + " is a link of " + UserText(owner) + " to " +
               (there ? resolved : FolderOf(resolved)) + ", which is " + UserText(st.st_uid) +
               "'s: it is not followed";
        return false;
      }
    }
  }
  // A path whose own name is no link names the file as it is; folders on
  // its way lead where the walk above went.
  struct stat st {};
  const bool named_is_link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  *file = named_is_link ? resolved : path;
  return true;
}

}  // namespace

// Opened without blocking, so that a FIFO or a device planted at its name
// cannot stop the program in open().
ReadOutcome ReadWholeFile(const std::string& path, std::string* text, std::string* why) {
  text->clear();
  std::string file, refused;
  if (!ThroughOwnLinks(path, &file, &refused)) {
    if (why != nullptr) *why = refused;
    return ReadOutcome::kFailed;
  }
  // The name the reasons give: the one asked for, and where its links led.
  const std::string shown = file == path ? path : path + " (a link to " + file + ")";
  // The name was no link a moment ago; one put there since is not followed.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (why != nullptr) *why = Reason("cannot open", shown, err);
    return err == ENOENT || err == ENOTDIR ? ReadOutcome::kAbsent : ReadOutcome::kFailed;
  }
  struct stat st {};
  ReadOutcome outcome = ReadOutcome::kRead;
  if (::fstat(fd, &st) != 0) {
    if (why != nullptr) *why = Reason("cannot look at", shown, errno);
    outcome = ReadOutcome::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    if (why != nullptr) *why = NoFileReason(shown, st.st_mode);
    outcome = ReadOutcome::kFailed;
  } else if (st.st_size > static_cast<off_t>(kIniFileLimit)) {
    if (why != nullptr) *why = Reason("cannot read", shown, EFBIG);
    outcome = ReadOutcome::kFailed;
  }
  text->clear();
  char chunk[8192];
  while (outcome == ReadOutcome::kRead) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (why != nullptr) *why = Reason("cannot read", shown, errno);
      outcome = ReadOutcome::kFailed;
    } else if (n == 0) {
      break;
    } else if (static_cast<off_t>(text->size()) + n > static_cast<off_t>(kIniFileLimit)) {
      // It grew while being read.
      if (why != nullptr) *why = Reason("cannot read", shown, EFBIG);
      outcome = ReadOutcome::kFailed;
    } else {
      text->append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (outcome != ReadOutcome::kRead) text->clear();
  return outcome;
}

namespace {

// The process /proc shows holding the lock on the open file fd, as "process
// PID (command line)"; empty when /proc shows none.
std::string LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters have "->".
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    if (!(fields >> number >> kind >> advisory >> access >> pid >> file) || kind == "->") continue;
    unsigned major_id = 0, minor_id = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
    if (major_id != major(st.st_dev) || minor_id != minor(st.st_dev) || inode != st.st_ino) {
      continue;
    }
    std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
    while (!command.empty() && command.back() == '\0') command.pop_back();
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    if (command.size() > 200) command = command.substr(0, 200) + "...";
    return "process " + pid + (command.empty() ? std::string() : " (" + command + ")");
  }
  return {};
}

}  // namespace

// The advisory lock every writer of one folder's settings file holds for its
// read-modify-write, flock on the lock file. The lock file goes when the
// lock does: a writer that locked it after it was taken away finds another
// file, or none, at its name, and starts again.
struct SettingsLock::System {
  int fd = -1;
  bool created = false;
  bool locked = false;

  bool Open(const std::string& path, std::string* why) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | flags);
    // Another user's lock file in a shared folder still locks when read only.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) {
      *why = Reason("cannot open the lock", path, errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *why = path + " is not a regular file";
      Release();
      return false;
    }
    return true;
  }
  // Whether the file locked is the one at the lock's name.
  bool AtTheName(const std::string& path) const {
    struct stat mine {
    }, named{};
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
  }
  void Release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    locked = false;
  }
};

SettingsLock::SettingsLock(std::string lock_path)
    : path_(std::move(lock_path)), system_(new System) {}

SettingsLock::~SettingsLock() {
  // Taken away while still locked, so that no writer can lock it after.
  if (system_->locked && system_->AtTheName(path_)) ::unlink(path_.c_str());
  system_->Release();
  delete system_;
}

SettingsLock::Attempt SettingsLock::TryLock(std::string* why) {
  System& s = *system_;
  for (;;) {
    if (s.fd < 0 && !s.Open(path_, why)) return Attempt::kFailed;
    if (::flock(s.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return Attempt::kHeld;
      *why = Reason("cannot lock", path_, errno);
      s.Release();
      return Attempt::kFailed;
    }
    if (s.AtTheName(path_)) {
      s.locked = true;
      return Attempt::kLocked;
    }
    // Locked after its holder took it away: the lock is the file at the name.
    s.Release();
  }
}

std::string SettingsLock::HeldTooLong() const {
  const std::string holder = system_->fd >= 0 ? LockHolder(system_->fd) : std::string();
  return "the settings lock " + path_ + " has been held for " + std::to_string(kLockWaitMs / 1000) +
         " s by " + (holder.empty() ? "another process" : holder) +
         ": nothing was stored; end that process or take the lock file away";
}

void SettingsLock::GiveTo(const FileKeeping& keep) {
  if (!keep.keep_owner || !system_->created || system_->fd < 0) return;
  if (::fchown(system_->fd, keep.owner, keep.group) != 0) {
    // Whose the lock file is changes nothing about the lock.
  }
}

// Temporary files of writes that were killed before their rename. Every
// writer holds the lock while its own exists, so under the lock any name a
// rewrite makes is a leftover; a link planted there goes the same way, its
// target untouched. Only this user's go: in a folder others write too (a
// root run in a shared one) another user's file is theirs, whatever its
// name, and a name a rewrite does not make is no leftover at all.
void ClearLeftovers(const std::string& folder, const std::string& base) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!IsTempNameOf(name, base)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) {
      continue;
    }
    ::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

namespace {

mode_t CurrentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Whether this user may change the file as it stands: root too must respect
// a file made read-only, and nobody else may replace another user's file,
// since the new one would be theirs.
bool MayRewrite(const struct stat& st) {
  const uid_t me = ::geteuid();
  if ((st.st_mode & 0222) == 0) return false;
  if (me == 0) return true;
  return st.st_uid == me && (st.st_mode & S_IWUSR) != 0;
}

bool WriteAll(int fd, const std::string& out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A name nobody can guess ahead of the write, so nothing can be planted there.
std::string TempName(const std::string& path, unsigned attempt) {
  static std::random_device random;
  return path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(random()) +
         std::to_string(attempt);
}

bool ResolveSettingsPath(const std::string& path, std::string* file, std::string* why) {
  return ThroughOwnLinks(path, file, why);
}

// Who the rewritten file belongs to: the old file's owner, or for a new
// file made by a root run, the folder's, never root in a user's folder.
bool ExamineTarget(const std::string& file, FileKeeping* keep, std::string* why) {
  struct stat st {};
  keep->mode = 0666 & ~CurrentUmask();
  if (::stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *why = NoFileReason(file, st.st_mode);
      return false;
    }
    if (!MayRewrite(st)) {
      *why = Reason("cannot write", file, EACCES);
      return false;
    }
    keep->exists = true;
    keep->keep_owner = true;
    keep->owner = st.st_uid;
    keep->group = st.st_gid;
    keep->mode = st.st_mode & 07777;
    return true;
  }
  if (errno != ENOENT) {
    *why = Reason("cannot look at", file, errno);
    return false;
  }
  if (::geteuid() == 0 && ::stat(FolderOf(file).c_str(), &st) == 0 && st.st_uid != 0) {
    keep->keep_owner = true;
    keep->owner = st.st_uid;
    keep->group = st.st_gid;
  }
  return true;
}

bool CreateNewFile(const std::string& path, FileHandle* handle, bool* taken, std::string* words) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    *taken = errno == EEXIST;
    *words = std::strerror(errno);
    return false;
  }
  *handle = fd;
  return true;
}

bool FillAndClose(FileHandle handle, const std::string&, const std::string& out,
                  const FileKeeping& keep, std::string* words) {
  const int fd = static_cast<int>(handle);
  int err = 0;
  if (!WriteAll(fd, out)) err = errno;
  // The group of a kept file may be one this user cannot give; then the file
  // would change hands, so it is not replaced.
  if (err == 0 && keep.keep_owner && (keep.owner != ::geteuid() || keep.group != ::getegid()) &&
      ::fchown(fd, keep.owner, keep.group) != 0) {
    err = errno;
  }
  if (err == 0 && ::fchmod(fd, static_cast<mode_t>(keep.mode)) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) *words = std::strerror(err);
  return err == 0;
}

bool PutInPlace(const std::string& fresh, const std::string& file, const FileKeeping&,
                std::string* words) {
  if (::rename(fresh.c_str(), file.c_str()) == 0) return true;
  *words = std::strerror(errno);
  return false;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace kakikomi::settings_detail
