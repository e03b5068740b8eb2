#include "serial/pseudo_terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace kakikomi {

namespace {

// "\\.\COM5" is COM5 in the system's device namespace: the window stores
// that form in Mon0.ini, a user names the port in the short one.
std::string_view PortName(std::string_view name) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix)
    name.remove_prefix(kDevicePrefix.size());
  return name;
}

bool SameName(std::string_view a, std::string_view b) {
  a = PortName(a);
  b = PortName(b);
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
