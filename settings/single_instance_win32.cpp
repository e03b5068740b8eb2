#include <windows.h>

#include <cstdio>
#include <string>

#include "settings/file_access.h"
#include "settings/single_instance.h"

namespace kakikomi {

SingleInstance::SingleInstance(const std::string& program_folder) {
  // A lock that cannot be made must not keep the user from working: the
  // copy runs as if it held it, and Unguarded() says why.
  held_ = true;
  // One folder has many spellings here: letter case and either separator
  // name the same folder.
  std::wstring folder = settings_detail::Wide(program_folder);
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  while (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
  if (!folder.empty()) ::CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  char name[48];
  std::snprintf(name, sizeof name, "Local\\kakikomi-%016llx",
                static_cast<unsigned long long>(FolderHash(settings_detail::Utf8(folder))));
  path_ = name;
  // The mutex is never taken: that it exists is the lock, and it goes with
  // the last handle, when the process ends however it ends.
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, settings_detail::Wide(path_).c_str());
  if (mutex == nullptr) {
    unguarded_ = "cannot tell whether another copy runs for this folder: cannot make the mutex " +
                 path_ + " (error " + std::to_string(::GetLastError()) + ")";
    return;
  }
  held_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
  lock_ = reinterpret_cast<std::intptr_t>(mutex);
}

SingleInstance::~SingleInstance() {
  if (lock_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

}  // namespace kakikomi
