// Where the program keeps Mon0.ini and finds the writer files RAMWR48.MOT,
// RAMWR52.MOT and RAMWR67.MOT. One rule for every program of the project.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kakikomi {

// The folder of the running executable.
std::string ExecutableFolder();

// The program folder:
//  - the folder named by --dir, made when missing;
//  - else the executable's folder when the user can write there (a build
//    tree, an unpacked folder) and it is not an installed program's (one
//    with share/kakikomi beside its folder);
//  - else the per-user folder $XDG_CONFIG_HOME/kakikomi (default
//    ~/.config/kakikomi), made when needed.
// On failure to make a folder, error (if given) says why and the folder is
// still returned, so the caller can report it.
std::string ProgramFolder(const std::optional<std::string>& dir_option,
                          std::string* error = nullptr);

// Takes "--dir FOLDER" or "--dir=FOLDER" out of args (args[0] is left alone).
// Gives the folder, or nothing when absent. A --dir without a folder sets
// error.
std::optional<std::string> TakeDirOption(std::vector<std::string>& args, std::string* error);

// program folder + "/Mon0.ini"
std::string IniPathFor(const std::string& program_folder);

}  // namespace kakikomi
