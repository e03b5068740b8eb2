#include <cstdio>

#include "cli/verbs.h"

namespace kakikomi::cli {
int RunImage(std::vector<std::string>, const std::string&) {
  std::fputs("kakikomi-cli image: not built yet\n", stderr);
  return kExitSoftware;
}
}  // namespace kakikomi::cli
