// The program folder on Windows.
#include <shlobj.h>
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <random>
#include <system_error>

#include "settings/file_access.h"
#include "settings/program_folder.h"

namespace kakikomi {

namespace fs = std::filesystem;

namespace settings_detail {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
  }
  return out;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\" and "\\server\share\" keep their last separator; any other folder
// loses it, so that names are joined to it with one.
std::wstring WithoutLastSeparator(std::wstring folder) {
  const bool drive_root = folder.size() == 3 && folder[1] == L':';
  if (!drive_root && folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

// A path of the system's own, whole: a drive and its root, or a share.
bool IsWholePath(const std::wstring& p) {
  return (p.size() >= 3 && p[1] == L':' && IsSeparator(p[2])) ||
         (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]));
}

}  // namespace

std::string WholeFolderPath(const std::string& dir) {
  const std::wstring wide = Wide(dir);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return Utf8(WithoutLastSeparator(wide));
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(got < n ? got : 0);
  return Utf8(WithoutLastSeparator(full.empty() ? wide : full));
}

bool ExecutableFolderServes(const std::string& exe_folder) {
  // Whether a file can be made there is the only true answer: the access
  // lists of Program Files say no to a user where a read-only attribute
  // test would say yes. A 64-bit program is never redirected to the
  // VirtualStore, so a file made here really is here.
  static std::random_device random;
  const std::wstring folder = Wide(exe_folder);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring probe = folder + L"\\kakikomi-probe-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(random());
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

std::string UserFolder(std::string* why) {
  // %APPDATA% as the user's environment names it, then as the shell does.
  std::wstring base;
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (n > 1) {
    base.resize(n);
    const DWORD got = ::GetEnvironmentVariableW(L"APPDATA", base.data(), n);
    base.resize(got < n ? got : 0);
  }
  if (!IsWholePath(base)) {
    base.clear();
    PWSTR known = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK) base = known;
    ::CoTaskMemFree(known);
  }
  if (!IsWholePath(base)) {
    if (why) *why = "no folder of the user's own: APPDATA is not set";
    return {};
  }
  return Utf8(WithoutLastSeparator(base)) + "\\kakikomi";
}

bool MakeFolder(const std::string& folder, std::string* why) {
  std::error_code ec;
  const fs::path path(Wide(folder));
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path)) {
    if (why) *why = "cannot make folder " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace settings_detail

std::string ExecutableFolder() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) {
      std::error_code ec;
      return settings_detail::Utf8(fs::current_path(ec).wstring());
    }
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  const std::size_t sep = exe.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return ".";
  return settings_detail::Utf8(settings_detail::WithoutLastSeparator(exe.substr(0, sep + 1)));
}

}  // namespace kakikomi
