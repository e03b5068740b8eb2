#include "settings/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace kakikomi {

std::string NumberText(long long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// One line of the file: [begin, content_end) is the line without its line
// end, [content_end, end) the line end itself ("\n", "\r\n" or nothing).
struct Line {
  std::size_t begin, content_end, end;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t content_end = nl == std::string_view::npos ? text.size() : nl;
    // A CR belongs to the line end only in front of its LF; a last line with
    // no LF keeps it, and a new line written after it starts afresh.
    if (nl != std::string_view::npos && content_end > pos && text[content_end - 1] == '\r') {
      --content_end;
    }
    lines.push_back({pos, content_end, end});
    pos = end;
  }
  return lines;
}

// The section a line opens, when it is a section line.
bool SectionName(std::string_view content, std::string_view* name) {
  std::string_view t = Trim(content);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// The key and value of a key line.
bool KeyValue(std::string_view content, std::string_view* key, std::string_view* value) {
  std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(content.substr(0, eq));
  *value = Trim(content.substr(eq + 1));
  return true;
}

struct Found {
  bool section = false;
  std::size_t section_line = 0;
  std::size_t last_content_line = 0;  // last non-blank line of the section
  bool key = false;
  std::size_t key_line = 0;
};

Found Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
           std::string_view key) {
  Found f;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view content = text.substr(lines[i].begin, lines[i].content_end - lines[i].begin);
    std::string_view name;
    if (SectionName(content, &name)) {
      if (f.section) {
        // Only the first section of the name counts, as the profile calls do.
        if (inside) inside = false;
        continue;
      }
      inside = SameName(name, section);
      if (inside) {
        f.section = true;
        f.section_line = i;
        f.last_content_line = i;
      }
      continue;
    }
    if (!inside) continue;
    if (!Trim(content).empty()) f.last_content_line = i;
    std::string_view k, v;
    if (!f.key && KeyValue(content, &k, &v) && SameName(k, key)) {
      f.key = true;
      f.key_line = i;
    }
  }
  return f;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// Line breaks inside a key or value would split its line and plant other
// keys in the file; the profile format has no way to hold them.
std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// A settings file larger than this is not a settings file; reading it whole
// would only take memory.
constexpr off_t kIniFileLimit = 16 << 20;

// Why a call failed, in the system's words.
std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

enum class ReadOutcome { kRead, kAbsent, kFailed };

// Reads the whole file, or says why it could not. It is opened without
// blocking, so that a FIFO or a device planted at its name cannot stop the
// program in open(), and must be a regular file of a sane size. A read that
// fails part way is a failure, never a shorter file.
ReadOutcome ReadWholeFile(const std::string& path, std::string* text, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (why != nullptr) *why = Reason("cannot open", path, err);
    return err == ENOENT || err == ENOTDIR ? ReadOutcome::kAbsent : ReadOutcome::kFailed;
  }
  struct stat st {};
  ReadOutcome outcome = ReadOutcome::kRead;
  if (::fstat(fd, &st) != 0) {
    if (why != nullptr) *why = Reason("cannot look at", path, errno);
    outcome = ReadOutcome::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    if (why != nullptr) *why = path + " is not a regular file";
    outcome = ReadOutcome::kFailed;
  } else if (st.st_size > kIniFileLimit) {
    if (why != nullptr) *why = Reason("cannot read", path, EFBIG);
    outcome = ReadOutcome::kFailed;
  }
  text->clear();
  char chunk[8192];
  while (outcome == ReadOutcome::kRead) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (why != nullptr) *why = Reason("cannot read", path, errno);
      outcome = ReadOutcome::kFailed;
    } else if (n == 0) {
      break;
    } else if (static_cast<off_t>(text->size()) + n > kIniFileLimit) {
      // It grew while being read.
      if (why != nullptr) *why = Reason("cannot read", path, EFBIG);
      outcome = ReadOutcome::kFailed;
    } else {
      text->append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (outcome != ReadOutcome::kRead) text->clear();
  return outcome;
}

bool ReadForLookup(const std::string& path, std::string* text) {
  return ReadWholeFile(path, text, nullptr) == ReadOutcome::kRead;
}

}  // namespace

namespace ini {

bool Lookup(std::string_view text, std::string_view section, std::string_view key,
            std::string* value) {
  std::vector<Line> lines = SplitLines(text);
  Found f = Find(text, lines, section, key);
  if (!f.key) return false;
  const Line& l = lines[f.key_line];
  std::string_view k, v;
  KeyValue(text.substr(l.begin, l.content_end - l.begin), &k, &v);
  *value = std::string(Unquote(v));
  return true;
}

std::string Store(std::string_view text, std::string_view section, std::string_view key,
                  std::string_view value) {
  std::vector<Line> lines = SplitLines(text);
  Found f = Find(text, lines, section, key);
  const std::string k = OneLine(key);
  const std::string v = OneLine(value);
  // New lines take the file's own line end.
  std::string eol = "\n";
  if (!lines.empty()) {
    const Line& first = lines.front();
    if (first.end - first.content_end == 2) eol = "\r\n";
  }
  std::string out;
  out.reserve(text.size() + k.size() + v.size() + 16);
  if (f.key) {
    const Line& l = lines[f.key_line];
    std::string_view content = text.substr(l.begin, l.content_end - l.begin);
    std::size_t eq = content.find('=');
    // Keep the key as the file spells it, and whatever stands before '='.
    out.append(text.substr(0, l.begin));
    out.append(content.substr(0, eq + 1));
    out.append(v);
    out.append(text.substr(l.content_end));
    return out;
  }
  if (f.section) {
    const Line& l = lines[f.last_content_line];
    out.append(text.substr(0, l.end));
    if (l.end == l.content_end) out.append(eol);  // the last line had no line end
    out.append(k + "=" + v + eol);
    out.append(text.substr(l.end));
    return out;
  }
  out.append(text);
  if (!out.empty() && out.back() != '\n') out.append(eol);
  out.append("[" + OneLine(section) + "]" + eol);
  out.append(k + "=" + v + eol);
  return out;
}

int32_t ParseInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<long long>(INT32_MAX) + 1) break;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

}  // namespace ini

int32_t Settings::ReadIniInt(std::string_view section, std::string_view key, int16_t def) const {
  std::string text, value;
  if (!ReadForLookup(IniPath, &text)) return def;
  if (!ini::Lookup(text, section, key, &value) || value.empty()) return def;
  return ini::ParseInt(value);
}

std::string Settings::ReadIniString(std::string_view section, std::string_view key) const {
  std::string text, value;
  if (!ReadForLookup(IniPath, &text)) return "???";
  if (!ini::Lookup(text, section, key, &value)) return "???";
  if (value.size() > kIniStringLimit) value.resize(kIniStringLimit);
  // The value comes back up to its first NUL, as from a C buffer.
  std::size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  return value;
}

namespace {

// The advisory lock every writer of one folder's settings file holds for its
// read-modify-write. The file stays: taking a lock file away races with the
// next writer opening it.
class IniLock {
 public:
  IniLock(const std::string& ini_path, std::string* why) {
    const std::string path = ini_path + ".lock";
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path.c_str(), O_RDWR | flags);
    // Another user's lock file in a shared folder still locks when read only.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | flags);
    if (fd_ < 0) {
      *why = Reason("cannot open the lock", path, errno);
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      *why = path + " is not a regular file";
      Release();
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      *why = Reason("cannot lock", path, errno);
      Release();
      return;
    }
  }
  ~IniLock() { Release(); }
  IniLock(const IniLock&) = delete;
  IniLock& operator=(const IniLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Gives a lock file this run made to the one whose folder it is.
  void GiveTo(uid_t uid, gid_t gid) {
    if (created_ && fd_ >= 0 && ::fchown(fd_, uid, gid) != 0) {
      // Whose the lock file is changes nothing about the lock.
    }
  }

 private:
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool created_ = false;
};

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

// Temporary files of writes that were killed before their rename. Every
// writer holds the lock while its own exists, so under the lock any such name
// is a leftover; a link planted there goes the same way, its target untouched.
void ClearLeftovers(const std::string& folder, const std::string& base) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  const std::string prefix = base + ".tmp";
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) {
      ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
  }
  ::closedir(d);
}

// A name nobody can guess ahead of the write, so nothing can be planted there.
std::string TempName(const std::string& path, unsigned attempt) {
  static std::random_device random;
  return path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(random()) +
         std::to_string(attempt);
}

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

bool Settings::WriteIniString(std::string_view section, std::string_view key,
                              std::string_view value) const {
  auto fail = [this](const std::string& why) {
    if (OnWriteFailure) OnWriteFailure(why);
    return false;
  };
  if (IniPath.empty()) return fail("no settings file is named");
  const std::string folder = FolderOf(IniPath);
  std::string why;
  IniLock lock(IniPath, &why);
  if (!lock.held()) return fail(why);

  // Who the rewritten file belongs to: the old file's owner, or for a new
  // file made by a root run, the folder's, never root in a user's folder.
  std::string text;
  struct stat st {};
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  mode_t mode = 0666 & ~CurrentUmask();
  bool keep_owner = false;
  if (::stat(IniPath.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return fail(IniPath + " is not a regular file");
    if (!MayRewrite(st)) return fail(Reason("cannot write", IniPath, EACCES));
    // A file that cannot be read whole is left alone: replacing it with what
    // was read would lose the other settings.
    if (ReadWholeFile(IniPath, &text, &why) != ReadOutcome::kRead) return fail(why);
    uid = st.st_uid;
    gid = st.st_gid;
    mode = st.st_mode & 07777;
    keep_owner = true;
  } else if (errno != ENOENT) {
    return fail(Reason("cannot look at", IniPath, errno));
  } else if (::geteuid() == 0 && ::stat(folder.c_str(), &st) == 0 && st.st_uid != 0) {
    uid = st.st_uid;
    gid = st.st_gid;
    keep_owner = true;
  }
  if (keep_owner) lock.GiveTo(uid, gid);
  ClearLeftovers(folder, BaseOf(IniPath));

  const std::string out = ini::Store(text, section, key, value);
  // Write beside the file, then rename over it: a crash leaves the old file
  // or the new one, never half of one. Until it takes the old file's mode the
  // new one is this user's alone.
  std::string tmp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    tmp = TempName(IniPath, attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(Reason("cannot write beside", IniPath, errno));
  int err = 0;
  if (!WriteAll(fd, out)) err = errno;
  // The group of a kept file may be one this user cannot give; then the file
  // would change hands, so it is not replaced.
  if (err == 0 && keep_owner && (uid != ::geteuid() || gid != ::getegid()) &&
      ::fchown(fd, uid, gid) != 0) {
    err = errno;
  }
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), IniPath.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(Reason("cannot write", IniPath, err));
  }
  return true;
}

}  // namespace kakikomi
