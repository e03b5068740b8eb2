#include "settings/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kakikomi {

namespace fs = std::filesystem;

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec).string();
  return exe.parent_path().string();
}

namespace {

bool MakeFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    if (error) *error = "cannot make folder " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

std::string UserFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/kakikomi";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/kakikomi";
}

}  // namespace

std::string ProgramFolder(const std::optional<std::string>& dir_option, std::string* error) {
  std::error_code ec;
  if (dir_option) {
    fs::path p = fs::absolute(*dir_option, ec);
    std::string folder = (ec ? fs::path(*dir_option) : p).lexically_normal().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    MakeFolder(folder, error);
    return folder;
  }
  std::string exe = ExecutableFolder();
  // An installed program's bin/ is shared by every user of the machine, and
  // root can write there: a Mon0.ini left in it would be everyone's. The
  // share/kakikomi beside it is what an install puts in place.
  const bool installed = fs::is_directory(fs::path(exe).parent_path() / "share" / "kakikomi", ec);
  if (!installed && ::access(exe.c_str(), W_OK) == 0) return exe;
  std::string user = UserFolder();
  MakeFolder(user, error);
  return user;
}

std::optional<std::string> TakeDirOption(std::vector<std::string>& args, std::string* error) {
  std::optional<std::string> dir;
  for (std::size_t i = 1; i < args.size();) {
    if (args[i] == "--dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        if (error) *error = "--dir needs a folder";
        args.erase(args.begin() + static_cast<long>(i));
        continue;
      }
      dir = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      continue;
    }
    if (args[i].rfind("--dir=", 0) == 0) {
      std::string v = args[i].substr(6);
      if (v.empty()) {
        if (error) *error = "--dir needs a folder";
      } else {
        dir = v;
      }
      args.erase(args.begin() + static_cast<long>(i));
      continue;
    }
    if (args[i] == "--") break;
    ++i;
  }
  return dir;
}

std::string IniPathFor(const std::string& program_folder) { return program_folder + "/Mon0.ini"; }

}  // namespace kakikomi
