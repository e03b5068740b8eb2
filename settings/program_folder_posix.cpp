// The program folder on a POSIX system.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "settings/file_access.h"
#include "settings/program_folder.h"

namespace kakikomi {

namespace fs = std::filesystem;

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec).string();
  return exe.parent_path().string();
}

namespace settings_detail {

std::string WholeFolderPath(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  std::string folder = (ec ? fs::path(dir) : p).lexically_normal().string();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool ExecutableFolderServes(const std::string& exe_folder) {
  // An installed program's bin/ is shared by every user of the machine, and
  // root can write there: a Mon0.ini left in it would be everyone's. The
  // share/kakikomi beside it is what an install puts in place.
  std::error_code ec;
  const bool installed =
      fs::is_directory(fs::path(exe_folder).parent_path() / "share" / "kakikomi", ec);
  return !installed && ::access(exe_folder.c_str(), W_OK) == 0;
}

std::string UserFolder(std::string* /*why*/) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/kakikomi";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/kakikomi";
}

bool MakeFolder(const std::string& folder, std::string* why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    if (why) *why = "cannot make folder " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace settings_detail

}  // namespace kakikomi
