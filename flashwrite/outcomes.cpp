#include "flashwrite/outcomes.h"

#include <utility>

namespace kakikomi {

WriteResult ResultOf(Chip chip, Step step, std::string line_lost) {
  WriteResult r;
  r.chip = chip;
  r.at = step;
  if (const OutcomeRow* row = OutcomeAt(chip, step)) {
    r.code = row->code;
    r.id = row->id;
    r.step = row->step;
    r.message = row->message;
  }
  r.success = step == Step::Success || step == Step::Erased;
  r.line_lost = std::move(line_lost);
  return r;
}

std::string_view OutcomeMessage(Chip chip, uint8_t code) {
  const OutcomeRow* row = FindOutcome(chip, code);
  return row ? row->message : std::string_view();
}

std::vector<uint8_t> OutcomeCodes(Chip chip) {
  std::vector<uint8_t> codes;
  for (const OutcomeRow& row : RowOf(chip).outcomes) codes.push_back(row.code);
  return codes;
}

namespace {

Hint OtherWriterChip(Hint hint) {
  hint.id = HintId::NotTheChosenChip;
  for (const ChipRow& other : kChips) {
    if (other.chip != hint.chip && !other.writer_file.empty()) hint.fits.push_back(other.chip);
  }
  return hint;
}

}  // namespace

Hint HintOf(const WriteResult& r, std::optional<uint8_t> first_reply_byte) {
  Hint hint{.id = HintId::None, .chip = r.chip, .fits = {}};
  auto with = [&](HintId id) {
    hint.id = id;
    return hint;
  };
  // A success whose line went away after its last block was taken: only
  // the check after the write can have met the loss.
  if (r.id == OutcomeId::Success) return r.line_lost.empty() ? hint : with(HintId::CheckLineLost);
  if (r.id == OutcomeId::Erased) return hint;
  // A board that vanished (an adapter pulled out) is what went wrong, not
  // the silence the chip's outcome tells.
  if (!r.line_lost.empty()) return with(HintId::LineLost);
  switch (r.id) {
    case OutcomeId::Success:
    case OutcomeId::Erased:
      return hint;
    case OutcomeId::NotBlank:
      return with(HintId::NotBlank);
    case OutcomeId::PortSetupFailed:
      return with(HintId::PortRefused);
    case OutcomeId::NoData:
      return with(HintId::NoData);
    case OutcomeId::ClockOutOfRange:
      return with(HintId::ClockOutOfRange);
    case OutcomeId::WriterUnreadable:
    case OutcomeId::WriterMalformed:
      return with(HintId::WriterMissing);
    case OutcomeId::VerifyMismatch:
      return with(HintId::FlashDiffers);
    case OutcomeId::WriterGarbled:
      return with(HintId::WriterGarbled);
    case OutcomeId::WriterIsStandIn:
      return with(HintId::WriterIsStandIn);
    case OutcomeId::NoAnswer:
    case OutcomeId::WrongAnswer:
    case OutcomeId::StartAgain:
      break;
  }
  // The boot-mode entry's steps have the same causes on every chip.
  switch (r.at) {
    // The writer chips' boot modes, downloads and clock queries answer
    // alike; their dialogues part at the 3048F's write start and at the
    // first block (the count of timing bytes before 'W' decides whether a
    // '?' comes; the block number is echoed in one or two pieces). A board
    // that fails just there answers as another of them.
    case Step::WriteStartSilent:
    case Step::WriteStartWrong:
      return OtherWriterChip(hint);
    case Step::BlockQuerySilent:
    case Step::BlockQueryWrong:
    case Step::BlockNumberSilent:
    case Step::BlockNumberLowSilent:
      return r.blocks_done == 0 ? OtherWriterChip(hint) : with(HintId::StoppedMidWrite);
    // The board answered, with another byte than the one sent.
    case Step::BlockNumberWrong:
    case Step::BlockNumberLowWrong:
    case Step::DataEchoWrong:
      return with(HintId::EchoGarbled);
    // The selection was acknowledged at the old rate; the new one is made
    // from the clock the host named, so a wrong clock fails just here.
    case Step::ConfirmSilent:
    case Step::ConfirmRefused:
      return with(HintId::RateNotConfirmed);
    case Step::MatchSilent:
      return with(HintId::BoardSilent);
    case Step::MatchNotZero:
      return with(HintId::BoardGarbled);
    case Step::Answer55Wrong:
      if (first_reply_byte) {
        for (const ChipRow& other : kChips) {
          if (other.chip != r.chip && other.answer_to_55 == *first_reply_byte) {
            hint.fits.push_back(other.chip);
          }
        }
      }
      return with(hint.fits.empty() ? HintId::AnswerFitsNoChip : HintId::OtherChipAnswers);
    case Step::DownloadUnechoed:
      return with(HintId::WriterNotEchoed);
    case Step::ReadySilent:
    case Step::ReadyNotSeen:
      return with(HintId::WriterNotStarted);
    default:
      return with(HintId::StoppedMidWrite);
  }
}

}  // namespace kakikomi
