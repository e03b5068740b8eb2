#include <cstdio>

#include "cli/verbs.h"

namespace kakikomi::cli {
int RunWrite(std::vector<std::string>, const std::string&) {
  std::fputs("kakikomi-cli write: not built yet\n", stderr);
  return kExitSoftware;
}
}  // namespace kakikomi::cli
