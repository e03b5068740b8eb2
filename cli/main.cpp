// kakikomi-cli: the writes of the desktop program, from a terminal or a script.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "settings/program_folder.h"

namespace {

const char kUsage[] =
    "usage: kakikomi-cli [--dir FOLDER] VERB [ARGS]\n"
    "\n"
    "Writes programs into the flash memory of H8/3048F, H8/3052F, H8/3067F and\n"
    "H8/3069F microcontrollers through their boot mode.\n"
    "\n"
    "verbs:\n"
    "  write   write an S-record file into the chip's flash memory\n"
    "  image   load an S-record file as a write would and show what would be sent\n"
    "\n"
    "  --dir FOLDER  the program folder (Mon0.ini and the writer files RAMWR48.MOT,\n"
    "                RAMWR52.MOT, RAMWR67.MOT); default: the program's own folder when\n"
    "                it can be written, else ~/.config/kakikomi\n"
    "\n"
    "'kakikomi-cli VERB --help' tells more of each verb.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string error;
  std::optional<std::string> dir = kakikomi::TakeDirOption(args, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "kakikomi-cli: %s\n", error.c_str());
    return kakikomi::cli::kExitUsage;
  }
  if (args.size() < 2) {
    std::fputs(kUsage, stderr);
    return kakikomi::cli::kExitUsage;
  }
  const std::string verb = args[1];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::fputs(kUsage, stdout);
    return kakikomi::cli::kExitOk;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (verb == "image") return kakikomi::cli::RunImage(rest, dir.value_or(""));
  if (verb == "write") return kakikomi::cli::RunWrite(rest, dir.value_or(""));
  std::fprintf(stderr, "kakikomi-cli: unknown verb '%s'\n\n%s", verb.c_str(), kUsage);
  return kakikomi::cli::kExitUsage;
}
