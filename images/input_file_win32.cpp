/*
 * Opens, reads, measures and positions a file through a Win32 handle, kept as an integer that Open
 * sets and the other calls cast back. Paths are converted from UTF-8 to UTF-16 on the way in and
 * system messages back to UTF-8 on the way out.
 */
#include <windows.h>

#include <string>

#include "images/input_file.h"

namespace kakikomi {

namespace {

// The first call only measures, the second fills. The length is passed explicitly, so n counts no
// terminator; n of 0, as for an empty string, gives an empty result.
std::wstring Wide(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  }
  return w;
}

std::string Utf8(const wchar_t* wide, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, s.data(), n, nullptr, nullptr);
  return s;
}

// The system allocates the text, which is freed here once copied. Its closing full stop and line
// break are cut so that it fits into a longer message: "Access is denied.\r\n" becomes "Access is
// denied".
std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string s = n > 0 && text ? Utf8(text, static_cast<int>(n)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s;
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

InputFile::~InputFile() {
  // -1 is both the unopened state and INVALID_HANDLE_VALUE, which Open never stores.
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

bool InputFile::Open(const std::string& path, std::string* why) {
  // Others may go on writing or replacing the file meanwhile, as on Linux;
  // a folder does not open without backup semantics.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Fetched first, because the attribute query below can overwrite the thread's last error.
    const DWORD code = GetLastError();
    // A folder's open is refused with "access denied"; the folder is the
    // reason, not a right the user lacks.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *why = path + " is not a regular file";
    } else {
      *why = "cannot open " + path + ": " + ErrorText(code);
    }
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  // A pipe or a device (CON, COM1, NUL) opens too; only a disk file is read.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *why = path + " is not a regular file";
    return false;
  }
  return true;
}

int64_t InputFile::Read(uint8_t* data, std::size_t max, std::string* reason) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. Uncapped, a max of 0x100000000 would become 0 and the read
  // would look like the end of the file; capped, a huge request just comes back short.
  const DWORD want = static_cast<DWORD>(max > 0x40000000 ? 0x40000000 : max);
  if (!ReadFile(AsHandle(handle_), data, want, &got, nullptr)) {
    *reason = ErrorText(GetLastError());
    return -1;
  }
  // At the end of the file ReadFile succeeds with got at 0.
  return got;
}

int64_t InputFile::Size(std::string* reason) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(handle_), &size)) {
    *reason = ErrorText(GetLastError());
    return -1;
  }
  return size.QuadPart;
}

bool InputFile::Seek(int64_t offset, std::string* reason) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  if (!SetFilePointerEx(AsHandle(handle_), to, nullptr, FILE_BEGIN)) {
    *reason = ErrorText(GetLastError());
    return false;
  }
  return true;
}

}  // namespace kakikomi
