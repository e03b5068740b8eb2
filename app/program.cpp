#include "app/program.h"

#include <unistd.h>

#include <QString>
#include <filesystem>

#include "app/dialogs.h"
#include "app/single_instance.h"
#include "settings/program_folder.h"

namespace kakikomi::app {

namespace fs = std::filesystem;

bool ParseProgramOptions(std::vector<std::string> args, ProgramOptions* options,
                         std::string* error) {
  std::string dir_error;
  options->dir = TakeDirOption(args, &dir_error);
  if (!dir_error.empty()) {
    *error = dir_error;
    return false;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string chip_text;
    if (a == "--help" || a == "-h") {
      options->help = true;
      continue;
    }
    if (a == "--simulate") {
      if (i + 1 >= args.size()) {
        *error = "--simulate needs a chip: 3048F, 3052F, 3067F or 3069F";
        return false;
      }
      chip_text = args[++i];
    } else if (a.rfind("--simulate=", 0) == 0) {
      chip_text = a.substr(11);
    } else {
      *error = "unknown argument: " + a;
      return false;
    }
    Chip chip{};
    if (!ChipFromText(chip_text, &chip)) {
      *error = "unknown chip: " + chip_text + " (3048F, 3052F, 3067F or 3069F)";
      return false;
    }
    options->simulate = chip;
  }
  return true;
}

bool BeginStartUp(const std::string& program_folder, const SingleInstance& lock, Dialogs& dialogs) {
  if (!lock.Held()) {
    dialogs.Message(nullptr, QString::fromUtf8("すでに起動されています。"), Buttons::Ok,
                    Icon::None);
    return false;
  }
  // The writer files are opened from here, and the file dialog starts here.
  if (::chdir(program_folder.c_str()) != 0) {
    // The folder was just made or named by the user; a folder we cannot
    // enter still leaves the settings file reachable by its full path.
  }
  return true;
}

std::string WriterFolderFor(Chip chip, const std::string& program_folder,
                            const std::string& fallback_folder) {
  const std::string_view file = RowOf(chip).writer_file;
  if (file.empty() || fallback_folder.empty()) return program_folder;
  std::error_code ec;
  if (fs::exists(fs::path(program_folder) / file, ec)) return program_folder;
  if (fs::exists(fs::path(fallback_folder) / file, ec)) return fallback_folder;
  return program_folder;
}

std::string SimWritersFolder() {
  const fs::path exe = ExecutableFolder();
  std::error_code ec;
  for (const fs::path& candidate :
       {exe / "sim-writers", exe.parent_path() / "share" / "kakikomi" / "sim-writers"}) {
    if (fs::is_directory(candidate, ec)) return candidate.lexically_normal().string();
  }
  return {};
}

}  // namespace kakikomi::app
