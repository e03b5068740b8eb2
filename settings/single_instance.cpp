#include "settings/single_instance.h"

namespace kakikomi {

// FNV-1a: short, stable across builds and systems, and enough to tell
// folders apart in a lock's name.
std::uint64_t FolderHash(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace kakikomi
