// The settings file on Windows: LockFileEx on the lock file, a temporary
// file and ReplaceFileW / MoveFileExW.
#include <windows.h>

#include <random>
#include <utility>

#include "settings/file_access.h"

namespace kakikomi::settings_detail {

namespace {

// The system's words for an error.
std::string Words(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  if (words.empty()) words = L"error " + std::to_wstring(err);
  return Utf8(words);
}

// Why a call failed, in the system's words.
std::string Reason(const std::string& what, const std::string& path, DWORD err) {
  return what + " " + path + ": " + Words(err);
}

// Closes the handle it holds however its scope is left.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  bool Close() {
    const bool ok = !valid() || ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsAbsentError(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// A file on a disk, not a folder, a pipe, a console or a device.
bool IsRegularFile(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

ReadOutcome ReadWholeFile(const std::string& path, std::string* text, std::string* why) {
  // Every share is allowed, so that a reader never keeps a writer from
  // putting the new file in place.
  Handle file(::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  text->clear();
  if (!file.valid()) {
    const DWORD err = ::GetLastError();
    if (why != nullptr) *why = Reason("cannot open", path, err);
    return IsAbsentError(err) ? ReadOutcome::kAbsent : ReadOutcome::kFailed;
  }
  if (!IsRegularFile(file.get())) {
    if (why != nullptr) *why = path + " is not a regular file";
    return ReadOutcome::kFailed;
  }
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) == 0) {
    if (why != nullptr) *why = Reason("cannot look at", path, ::GetLastError());
    return ReadOutcome::kFailed;
  }
  if (size.QuadPart > kIniFileLimit) {
    if (why != nullptr) *why = Reason("cannot read", path, ERROR_FILE_TOO_LARGE);
    return ReadOutcome::kFailed;
  }
  char chunk[8192];
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr) == 0) {
      if (why != nullptr) *why = Reason("cannot read", path, ::GetLastError());
      text->clear();
      return ReadOutcome::kFailed;
    }
    if (n == 0) break;
    if (static_cast<std::int64_t>(text->size()) + n > kIniFileLimit) {
      // It grew while being read.
      if (why != nullptr) *why = Reason("cannot read", path, ERROR_FILE_TOO_LARGE);
      text->clear();
      return ReadOutcome::kFailed;
    }
    text->append(chunk, n);
  }
  return ReadOutcome::kRead;
}

// The lock every writer of one folder's settings file holds for its
// read-modify-write: a byte of Mon0.ini.lock locked with LockFileEx. The
// file stays, and is opened sharing everything, so that the next writer can
// open it and wait in its turn; taking it away would race with that
// writer's open.
struct SettingsLock::System {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool locked = false;

  bool Open(const std::string& path, std::string* why) {
    const std::wstring wide = Wide(path);
    file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file the user may only read still locks.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
      file = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
      *why = Reason("cannot open the lock", path, ::GetLastError());
      return false;
    }
    if (!IsRegularFile(file)) {
      *why = path + " is not a regular file";
      Release();
      return false;
    }
    return true;
  }
  void Release() {
    if (file == INVALID_HANDLE_VALUE) return;
    // Unlocked before the close: the system frees the locks of a closed
    // handle only when it gets round to it, and the next writer would wait.
    if (locked) {
      OVERLAPPED at{};
      ::UnlockFileEx(file, 0, 1, 0, &at);
    }
    ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    locked = false;
  }
};

SettingsLock::SettingsLock(std::string lock_path)
    : path_(std::move(lock_path)), system_(new System) {}

SettingsLock::~SettingsLock() {
  system_->Release();
  delete system_;
}

SettingsLock::Attempt SettingsLock::TryLock(std::string* why) {
  System& s = *system_;
  if (s.file == INVALID_HANDLE_VALUE && !s.Open(path_, why)) return Attempt::kFailed;
  OVERLAPPED at{};
  if (::LockFileEx(s.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
      0) {
    s.locked = true;
    return Attempt::kLocked;
  }
  const DWORD err = ::GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Attempt::kHeld;
  *why = Reason("cannot lock", path_, err);
  s.Release();
  return Attempt::kFailed;
}

std::string SettingsLock::HeldTooLong() const {
  // Windows does not tell which process holds a lock.
  return "the settings lock " + path_ + " has been held for " + std::to_string(kLockWaitMs / 1000) +
         " s by another process: nothing was stored; end that process";
}

void SettingsLock::GiveTo(const FileKeeping&) {
  // A file's access list is the folder's to give; nothing is handed on.
}

namespace {

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t sep = LastSeparator(path);
  if (sep == std::string::npos) return ".";
  return path.substr(0, sep);
}

std::string BaseOf(const std::string& path) {
  const std::size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Temporary files of writes that were killed before the replacement. Every
// writer holds the lock while its own exists, so under the lock any name a
// rewrite makes is a leftover; other names that begin alike are not.
void ClearLeftovers(const std::string& folder, const std::string& base) {
  const std::wstring prefix = Wide(base + ".tmp");
  const std::wstring wide_folder = Wide(folder) + L"\\";
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((wide_folder + prefix + L"*").c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    // The pattern matches short names too; only the long name counts.
    if (!IsTempNameOf(Utf8(name), base)) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ::DeleteFileW((wide_folder + name).c_str());
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
}

namespace {

// The file a settings path stands for: a link the user made is followed to
// its end, so the rewrite replaces what it points to and leaves the link.
// False when the path is a link that leads nowhere.
bool ThroughLinks(const std::string& path, std::string* file, std::string* why) {
  *file = path;
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return true;
  }
  Handle target(::CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target.valid()) {
    *why = Reason("cannot follow the link", path, ::GetLastError());
    return false;
  }
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(target.get(), final_path.data(),
                                                static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      *why = Reason("cannot follow the link", path, ::GetLastError());
      return false;
    }
    if (n < final_path.size()) {
      final_path.resize(n);
      break;
    }
    final_path.resize(n + 1);
  }
  *file = Utf8(final_path);
  return true;
}

bool WriteAll(HANDLE h, const std::string& out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t left = out.size() - done;
    const DWORD ask = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (::WriteFile(h, out.data() + done, ask, &n, nullptr) == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

// A name nobody can guess ahead of the write, so nothing can be planted there.
std::string TempName(const std::string& path, unsigned attempt) {
  static std::random_device random;
  return path + ".tmp" + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(random()) +
         std::to_string(attempt);
}

bool ResolveSettingsPath(const std::string& path, std::string* file, std::string* why) {
  return ThroughLinks(path, file, why);
}

bool ExamineTarget(const std::string& file, FileKeeping* keep, std::string* why) {
  const std::wstring wide_file = Wide(file);
  const DWORD attributes = ::GetFileAttributesW(wide_file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (IsAbsentError(err)) return true;
    *why = Reason("cannot look at", file, err);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = file + " is not a regular file";
    return false;
  }
  // A file made read-only stays as it is, as Windows' own writers leave it.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    *why = Reason("cannot write", file, ERROR_ACCESS_DENIED);
    return false;
  }
  // Whether this user may write it is the file's access list's to say.
  Handle probe(::CreateFileW(wide_file.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.valid()) {
    *why = Reason("cannot write", file, ::GetLastError());
    return false;
  }
  keep->exists = true;
  keep->attributes = attributes;
  return true;
}

bool CreateNewFile(const std::string& path, FileHandle* handle, bool* taken, std::string* words) {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    *taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
    *words = Words(err);
    return false;
  }
  *handle = reinterpret_cast<FileHandle>(h);
  return true;
}

bool FillAndClose(FileHandle handle, const std::string& path, const std::string& out,
                  const FileKeeping& keep, std::string* words) {
  Handle h(reinterpret_cast<HANDLE>(handle));
  DWORD err = 0;
  if (!WriteAll(h.get(), out)) err = ::GetLastError();
  if (err == 0 && ::FlushFileBuffers(h.get()) == 0) err = ::GetLastError();
  if (!h.Close() && err == 0) err = ::GetLastError();
  // ReplaceFileW carries the old file's attributes over on Windows, not
  // everywhere its calls are offered (Wine's does not); given to the new
  // file first, they are kept either way.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (err == 0 && keep.exists && (keep.attributes & kKept) != 0) {
    ::SetFileAttributesW(Wide(path).c_str(), keep.attributes & kKept);
  }
  if (err != 0) *words = Words(err);
  return err == 0;
}

bool PutInPlace(const std::string& fresh, const std::string& file, const FileKeeping& keep,
                std::string* words) {
  const std::wstring wide_fresh = Wide(fresh), wide_file = Wide(file);
  // ReplaceFileW gives the new file the old one's access list and
  // attributes, as a rename over it keeps its owner and mode elsewhere.
  const bool put = keep.exists
                       ? ::ReplaceFileW(wide_file.c_str(), wide_fresh.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                       : ::MoveFileExW(wide_fresh.c_str(), wide_file.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!put) *words = Words(::GetLastError());
  return put;
}

void RemoveFile(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

void SleepMs(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

}  // namespace kakikomi::settings_detail
