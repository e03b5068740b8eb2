#include "flashwrite/outcomes.h"

namespace kakikomi {

std::string_view OutcomeMessage(Chip chip, uint8_t code) {
  const OutcomeRow* row = FindOutcome(chip, code);
  return row ? row->message : std::string_view();
}

std::vector<uint8_t> OutcomeCodes(Chip chip) {
  std::vector<uint8_t> codes;
  for (const OutcomeRow& row : RowOf(chip).outcomes) codes.push_back(row.code);
  return codes;
}

}  // namespace kakikomi
