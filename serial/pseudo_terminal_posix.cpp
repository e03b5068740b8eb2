#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <string_view>

#include "serial/pseudo_terminal.h"

namespace kakikomi {

bool IsPseudoTerminal(const std::string& device) {
  if (device.empty()) return false;
  struct stat st {};
  if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // Linux numbers the slaves of its pseudo-terminals 136 to 143.
  const unsigned m = major(st.st_rdev);
  if (m >= 136 && m <= 143) return true;
  // Elsewhere they are told by where they live.
  char* real = realpath(device.c_str(), nullptr);
  if (real == nullptr) return false;
  const bool in_pts = std::string_view(real).starts_with("/dev/pts/");
  std::free(real);
  return in_pts;
}

}  // namespace kakikomi
