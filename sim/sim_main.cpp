// kakikomi-sim: a simulated board on a pseudo-terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pty_server.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kakikomi::sim::ServerConfig config;
  bool help = false;
  std::string error;
  if (!kakikomi::sim::ParseServerArgs(args, &config, &help, &error)) {
    std::fprintf(stderr, "kakikomi-sim: %s\n\n%s", error.c_str(), kakikomi::sim::kServerUsage);
    return 2;
  }
  if (help) {
    std::fputs(kakikomi::sim::kServerUsage, stdout);
    return 0;
  }
  return kakikomi::sim::RunServer(config);
}
