/*
 * Finds chips and outcome rows by linear search of the constant tables; returned pointers lead
 * into those tables and stay valid throughout.
 */
#include "chips/chips.h"

#include <cctype>
#include <string>

namespace kakikomi {

Chip ChipFromCpuName(int32_t stored) {
  // Only the low byte counts: 259 becomes 3, the 3069F, while -1 becomes 255 and falls back to row
  // 0.
  const auto index = static_cast<uint8_t>(stored);
  return index < kChips.size() ? kChips[index].chip : kChips[0].chip;
}

std::string FlashSizeWords(const ChipRow& row) {
  return std::to_string(row.flash_size / 1024) + "kB";
}

bool ChipFromText(std::string_view text, Chip* chip) {
  std::string t;
  for (char c : text) t.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // Runs after upper-casing, so "h8/3048f" also loses its prefix.
  if (t.rfind("H8/", 0) == 0) t.erase(0, 3);
  for (const ChipRow& row : kChips) {
    if (t == row.menu_caption) {
      *chip = row.chip;
      return true;
    }
  }
  return false;
}

const OutcomeRow* FindOutcome(Chip chip, uint8_t code) {
  for (const OutcomeRow& row : RowOf(chip).outcomes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const OutcomeRow* OutcomeAt(Chip chip, Step step) {
  for (const OutcomeRow& row : RowOf(chip).outcomes) {
    if (row.at == step) return &row;
  }
  return nullptr;
}

uint8_t CodeAt(Chip chip, Step step) {
  const OutcomeRow* row = OutcomeAt(chip, step);
  // No outcome table uses code 0, so it cannot be mistaken for a row.
  return row ? row->code : 0;
}

}  // namespace kakikomi
