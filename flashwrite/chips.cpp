#include "flashwrite/chips.h"

#include <cctype>
#include <string>

namespace kakikomi {

bool ChipFromText(std::string_view text, Chip* chip) {
  std::string t;
  for (char c : text) t.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (t.rfind("H8/", 0) == 0) t = t.substr(3);
  for (const ChipInfo& info : kChips) {
    if (t == info.menu_caption) {
      *chip = info.chip;
      return true;
    }
  }
  return false;
}

}  // namespace kakikomi
