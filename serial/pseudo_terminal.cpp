#include "serial/pseudo_terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace kakikomi {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool NamedAsSimulated(const std::string& device) {
  const char* names = std::getenv(kSimulatedPortsVariable);
  if (names == nullptr || device.empty()) return false;
  const std::string_view all(names);
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = std::min(all.find_first_of(" ,\t", at), all.size());
    if (end > at && SameName(all.substr(at, end - at), device)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace kakikomi
