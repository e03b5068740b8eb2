// Prints the program folder this executable would use, for the tests of the
// folder rule: they copy it to folders they can or cannot write.
#include <cstdio>
#include <string>
#include <vector>

#include "settings/program_folder.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string error;
  std::optional<std::string> dir = kakikomi::TakeDirOption(args, &error);
  const std::string folder = kakikomi::ProgramFolder(dir, &error);
  std::printf("%s\n%s\n", folder.c_str(), error.c_str());
  return 0;
}
