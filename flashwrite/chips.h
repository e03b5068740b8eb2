// The chip table: what the window shows for each chip and what differs
// between the chips as data.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace kakikomi {

enum class Chip : uint8_t { H8_3048F = 0, H8_3052F = 1, H8_3067F = 2, H8_3069F = 3 };

struct ChipInfo {
  Chip chip;
  std::string_view menu_caption;  // "3048F"   (C_Num item)
  std::string_view name;          // "H8/3048F" (Text3(1))
  std::string_view scale_middle;  // "64kB"    (Label1(3))
  std::string_view scale_end;     // "128kB"   (Label1(4))
  std::string_view writer_file;   // "RAMWR48.MOT", empty for the 3069F
  uint32_t writer_base;           // RAM address of image cell 0
  uint32_t flash_size;            // bytes of flash
  uint8_t answer_to_55;           // 0xAA, or 0xE6 for the 3069F
};

inline constexpr std::array<ChipInfo, 4> kChips{{
    {Chip::H8_3048F, "3048F", "H8/3048F", "64kB", "128kB", "RAMWR48.MOT", 0xFFF300, 128 * 1024,
     0xAA},
    {Chip::H8_3052F, "3052F", "H8/3052F", "256kB", "512kB", "RAMWR52.MOT", 0xFFE710, 512 * 1024,
     0xAA},
    {Chip::H8_3067F, "3067F", "H8/3067F", "64kB", "128kB", "RAMWR67.MOT", 0xFFF400, 128 * 1024,
     0xAA},
    {Chip::H8_3069F, "3069F", "H8/3069F", "256kB", "512kB", "", 0, 512 * 1024, 0xE6},
}};

inline const ChipInfo& InfoOf(Chip c) { return kChips[static_cast<std::size_t>(c)]; }

// The chip a stored CPUName names. The value is taken as an unsigned byte, as
// the window holds it; the program stores only 0 to 3, and anything else from
// a hand-edited file would name no chip, so it counts as the first chip.
inline Chip ChipFromCpuName(int32_t stored) {
  const auto index = static_cast<uint8_t>(stored);
  return index <= 3 ? static_cast<Chip>(index) : Chip::H8_3048F;
}

// "3048F", "H8/3048F", "3048f" ... to a chip; false when none matches.
// Inline, so programs that know the chips but do no writing (the simulated
// target) need not link the writer.
inline bool ChipFromText(std::string_view text, Chip* chip) {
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
