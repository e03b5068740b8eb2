#include "flashwrite/outcomes.h"

namespace kakikomi {

std::string_view OutcomeMessage(Chip chip, uint8_t code) {
  const OutcomeRow* row = FindOutcome(chip, code);
  return row ? row->message : std::string_view();
}

OutcomePhase PhaseOf(Chip chip, uint8_t code) {
  if (RowOf(chip).writer_file.empty()) {
    switch (code) {
      case outcome::boot69::kMatchSilent:
      case outcome::boot69::kMatchNotZero:
        return OutcomePhase::Match;
      case outcome::boot69::kWrong55Answer:
        return OutcomePhase::Answer55;
      default:
        return OutcomePhase::Dialogue;
    }
  }
  switch (code) {
    case outcome::boot::kRateRefused:
    case outcome::boot::kMatchSilent:
    case outcome::boot::kMatchNotZero:
      return OutcomePhase::Match;
    case outcome::boot::kWrong55Answer:
      return OutcomePhase::Answer55;
    case outcome::boot::kDownloadUnechoed:
      return OutcomePhase::Download;
    case outcome::boot::kReadySilent:
    case outcome::boot::kReadyNotSeen:
      return OutcomePhase::WriterStart;
    default:
      return OutcomePhase::Dialogue;
  }
}

std::vector<uint8_t> OutcomeCodes(Chip chip) {
  std::vector<uint8_t> codes;
  for (const OutcomeRow& row : RowOf(chip).outcomes) codes.push_back(row.code);
  return codes;
}

}  // namespace kakikomi
