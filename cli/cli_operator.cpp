#include "cli/cli_operator.h"

#include "cli/console.h"
#include "cli/outcome_hints.h"

namespace kakikomi::cli {

CliOperator::CliOperator(const WriteOptions& o, const Settings& settings, Clock& clock, Chip chip,
                         const LineWatch& replies, Verify check)
    : answers_(o, settings),
      // A trace's lines would break into the bar.
      bar_(StderrIsTerminal() && !o.trace, o.quiet, RowOf(chip).block_size),
      text_(o.quiet),
      replies_(replies),
      check_how_(check),
      quiet_(o.quiet),
      // Only a check named on the command line is asked for; the stored
      // setting's is the window's default, which stands unverified.
      check_asked_(check != Verify::None && o.verify == check),
      check_(check == Verify::None ? CheckEnd::None : CheckEnd::NotRun) {
  if (o.json) json_.emplace(clock, RowOf(chip).block_size);
}

Answer CliOperator::Ask(Question q, std::string_view text) {
  const Answer a = WriteAnswers::To(q);
  if (q == Question::SendFailed) bar_.End();
  text_.Asked(q, text, a);
  if (json_) json_->Asked(q, a);
  return a;
}

int32_t CliOperator::SettleClock(const ClockQuestion& q) {
  const ClockAnswer a = answers_.Clock(q);
  text_.ClockSettled(q.question, a);
  if (json_) json_->ClockSettled(a);
  return a.clock;
}

void CliOperator::Tell(Notice n, std::string_view text) {
  bar_.End();
  text_.Told(text);
  if (json_) json_->Told(n, text);
}

void CliOperator::SendFailed(std::string_view reason) {
  if (reason.empty()) return;
  bar_.End();
  text_.SendFailed(reason);
}

void CliOperator::OpenFailed(std::string_view device, std::string_view reason) {
  answers_.OpenFailed(device, reason);
}

void CliOperator::PortOpened(std::string_view device, int handle) {
  answers_.PortOpened(device, handle);
}

void CliOperator::SerialSettingsDialog(ComSettings&, int16_t&) {
  bar_.End();
  const UnopenedPort unopened = answers_.Unopened();
  port_hint_ = unopened.hint;
  text_.PortUnopenable(unopened);
  answers_.EndAtSettingsDialog(*this);
}

void CliOperator::RateMatched(uint32_t bit_rate) {
  bar_.RateMatched(bit_rate);
  if (json_) json_->RateMatched(bit_rate);
}

// The rate the bar and the events tell from here is the one in use.
void CliOperator::RateRaised(uint32_t bit_rate) {
  bar_.RateMatched(bit_rate);
  text_.RateRaised(bit_rate);
  if (json_) json_->RateRaised(bit_rate);
}

void CliOperator::InquiryReplied(std::span<const uint8_t> reply, std::string_view) {
  if (json_) json_->InquiryReplied(reply);
  text_.InquiryReplied(reply);
}

void CliOperator::ClockMeasured(int mhz) {
  if (json_) json_->ClockMeasured(mhz);
  text_.ClockMeasured(mhz);
}

void CliOperator::FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                                  std::string_view) {
  text_.FastRateRefused(asked, going_on_at, error);
  if (json_) json_->FastRateRefused(asked, going_on_at, error);
}

// The checks come after the end of programming, so their lines go under a
// full bar.
void CliOperator::Verified(Verify how, uint32_t sum, std::string_view text) {
  bar_.Finish();
  check_ = CheckEnd::Verified;
  if (json_) json_->Verified(how, sum, text);
  text_.Verified(how, sum, text);
}

void CliOperator::VerifyRead(int64_t done, int64_t total, std::string_view) {
  if (total <= 0) return;
  bar_.Finish();
  text_.VerifyRead(done, total);
}

void CliOperator::VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
  bar_.Finish();
  check_ = CheckEnd::Differs;
  if (json_) json_->VerifyMismatched(m, text);
  text_.VerifyMismatched(m, text);
}

void CliOperator::NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                              std::string_view text) {
  bar_.Finish();
  if (json_) json_->NotVerified(how, why, error, text);
  text_.NotVerified(why, error, text);
}

void CliOperator::BlockDrawn(float, bool sent, const Progress& p) {
  if (json_) json_->BlockDrawn(sent, p);
  bar_.BlockDrawn(p);
}

void CliOperator::DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                                   std::string_view) {
  bar_.End();
  text_.DataOutsideFlash(chip, parts);
  if (json_) json_->DataOutsideFlash(chip, parts);
}

void CliOperator::FileLoaded(const LoadResult& loaded) {
  text_.FileFormat(loaded.format);
  if (json_) json_->FileFormat(loaded.format);
  text_.FlashFileLoaded(loaded);
  if (json_) json_->FlashFileLoaded(loaded);
}

// The warnings of the file were told when it was loaded.
void CliOperator::FlashFileLoaded(const LoadResult&) {}

void CliOperator::FlashFileRefused(std::string_view message, const std::string& file,
                                   std::string_view reason) {
  text_.FlashFileRefused(message, file, reason);
  if (json_) json_->FlashFileRefused(file, message, reason);
}

void CliOperator::Outcome(const WriteResult& r) {
  // The last block's bytes went out after its line was drawn.
  if (r.success) {
    bar_.Finish();
  } else {
    bar_.End();
  }
  text_.DataTime(r);
  // A terminal program that takes no lock can hold the port too and read
  // the board's answers before the write does: that, when it is so, says
  // more than the outcome's own hint.
  const std::string hint = OutcomeHint(r, replies_.first_reply_byte(), answers_.clock_source());
  status_ = ExitStatusOf(r, check_, check_asked_);
  // The outcome event takes the place of the lines on stdout.
  if (json_) {
    json_->Outcome(r, hint, check_, status_);
  } else {
    text_.Outcome(r, hint);
  }
  // Quiet, the check's one line has said it could not verify.
  if (status_ == kExitNotVerified && !quiet_) {
    TextReporter::CheckNotRun(check_how_ == Verify::Read ? "read" : "sum");
  }
}

}  // namespace kakikomi::cli
