/*
 * Settles which folder holds the settings file, preferring a folder given on the command line,
 * then the executable's own, then the user's; the platform questions behind that choice go to
 * settings_detail.
 */
#include "settings/program_folder.h"

#include "settings/file_access.h"

namespace kakikomi {

using settings_detail::kSeparator;

std::string ProgramFolder(const std::optional<std::string>& dir_option, std::string* error) {
  if (dir_option) {
    // Made absolute first, so a later change of the working directory cannot move the settings.
    const std::string folder = settings_detail::WholeFolderPath(*dir_option);
    settings_detail::MakeFolder(folder, error);
    return folder;
  }
  std::string exe = ExecutableFolder();
  if (settings_detail::ExecutableFolderServes(exe)) return exe;
  std::string why;
  std::string user = settings_detail::UserFolder(&why);
  if (user.empty()) {
    // Nowhere of the user's own: the executable's folder is still where a
    // write can be tried, and its failure told.
    if (error) *error = why;
    return exe;
  }
  settings_detail::MakeFolder(user, error);
  return user;
}

std::optional<std::string> TakeDirOption(std::vector<std::string>& args, std::string* error) {
  std::optional<std::string> dir;
  // Only a kept argument advances i, because erasing shifts the next one into its place: {p,
  // --dir, a, x} becomes {p, x} with i still 1.
  for (std::size_t i = 1; i < args.size();) {
    if (args[i] == "--dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        if (error) *error = "--dir needs a folder";
        args.erase(args.begin() + static_cast<long>(i));
        continue;
      }
      // A repeated option overwrites the earlier folder, so the last one wins.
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
    // From "--" on, arguments stay untouched, even one spelled --dir.
    if (args[i] == "--") break;
    ++i;
  }
  return dir;
}

std::string IniPathFor(const std::string& program_folder) {
  return program_folder + kSeparator + "Mon0.ini";
}

}  // namespace kakikomi
