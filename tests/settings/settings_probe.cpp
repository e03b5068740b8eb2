// Stores one key as the programs do, or asks whether the file can be read,
// in a process of its own, so that tests can preload a fault into it or run
// it as another user:
//   settings_probe <Mon0.ini> <section> <key> <value>
//   settings_probe --unreadable <Mon0.ini>   (prints the reason; 1 when there is one)
#include <cstdio>
#include <string>

#include "settings/settings.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--unreadable") {
    const std::string why = kakikomi::Settings(argv[2]).Unreadable();
    std::fputs(why.c_str(), stdout);
    return why.empty() ? 0 : 1;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: settings_probe INI SECTION KEY VALUE\n");
    return 2;
  }
  kakikomi::Settings settings(argv[1]);
  settings.OnWriteFailure = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
  };
  return settings.WriteIniString(argv[2], argv[3], argv[4]) ? 0 : 1;
}
