// kakikomi-sim: a simulated board on a pseudo-terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pty_server.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  kakikomi::sim::ServerConfig config;
  std::string print;
  std::string error;
  if (!kakikomi::sim::ParseServerArgs(args, &config, &print, &error)) {
    std::fprintf(stderr, "kakikomi-sim: %s\n\n%s", error.c_str(),
                 kakikomi::sim::ServerUsage().c_str());
    // Status 2 sets a bad command line apart from help or version text, which goes to stdout and
    // ends with 0 before a server is started.
    return 2;
  }
  if (!print.empty()) {
    std::fputs(print.c_str(), stdout);
    return 0;
  }
  return kakikomi::sim::RunServer(config);
}
