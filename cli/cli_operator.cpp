#include "cli/cli_operator.h"

#include <algorithm>

#include "cli/record_warnings.h"

namespace kakikomi::cli {

CliOperator::CliOperator(const WriteOptions& o, const SettingsSnapshot& settings, Clock& clock,
                         Chip chip, const LineWatch& replies, Verify check, WriteSink& sink)
    : answers_(o, settings),
      sink_(sink),
      text_(sink),
      replies_(replies),
      block_bytes_(RowOf(chip).block_size),
      check_how_(check),
      // Only a check named on the command line is asked for; the stored
      // setting's is the window's default, which stands unverified.
      check_asked_(check != Verify::None && o.verify == check),
      check_(check == Verify::None ? CheckEnd::None : CheckEnd::NotRun) {
  if (o.json) json_.emplace(clock, RowOf(chip).block_size);
}

Answer CliOperator::Ask(Question q, std::string_view text) {
  const Answer a = WriteAnswers::To(q);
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
  text_.Told(text);
  if (json_) json_->Told(n, text);
}

void CliOperator::SerialSettingsDialog(ComSettings&, int16_t&) {
  const UnopenedPort unopened = answers_.Unopened();
  port_hint_ = unopened.hint;
  text_.PortUnopenable(unopened);
  answers_.EndAtSettingsDialog(*this);
}

void CliOperator::RateMatched(uint32_t bit_rate) {
  sink_.Rate(bit_rate);
  if (json_) json_->RateMatched(bit_rate);
}

// The rate the bar and the events tell from here is the one in use.
void CliOperator::RateRaised(uint32_t bit_rate) {
  sink_.Rate(bit_rate);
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
  sink_.Finish();
  check_ = CheckEnd::Verified;
  if (json_) json_->Verified(how, sum, text);
  text_.Verified(how, sum, text);
}

void CliOperator::VerifyRead(int64_t done, int64_t total, std::string_view) {
  if (total <= 0) return;
  sink_.Finish();
  text_.VerifyRead(done, total);
}

void CliOperator::VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
  sink_.Finish();
  check_ = CheckEnd::Differs;
  if (json_) json_->VerifyMismatched(m, text);
  text_.VerifyMismatched(m, text);
}

void CliOperator::NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                              std::string_view text) {
  sink_.Finish();
  if (json_) json_->NotVerified(how, why, error, text);
  text_.NotVerified(why, error, text);
}

void CliOperator::BlockDrawn(bool sent, const Progress& p) {
  if (json_) json_->BlockDrawn(sent, p);
  sink_.Blocks(p);
  // The block is counted as it goes out.
  bytes_ = sent ? std::min<int64_t>(p.bytes_total, p.bytes_sent + block_bytes_) : p.bytes_sent;
  total_ = p.bytes_total;
}

void CliOperator::DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                                   std::string_view) {
  sink_.BreakBar();
  WarnOfOutsideFlash(stderr, chip, parts, false, format_);
  if (json_) json_->DataOutsideFlash(chip, parts);
}

void CliOperator::FileLoaded(const LoadResult& loaded) {
  format_ = loaded.format;
  if (json_) json_->FileFormat(loaded.format);
  WarnOfLoad(stderr, loaded);
  if (json_) json_->FlashFileLoaded(loaded);
}

void CliOperator::FlashFileRefused(std::string_view message, const std::string& file,
                                   std::string_view reason) {
  TextReporter::FlashFileRefused(file, reason);
  if (json_) json_->FlashFileRefused(file, message, reason);
}

void CliOperator::Outcome(const WriteResult& r) {
  result_ = r;
  if (r.success) {
    sink_.Finish();
    bytes_ = total_;
  }
  text_.DataTime(r);
  // A terminal program that takes no lock can hold the port too and read
  // the board's answers before the write does: that, when it is so, says
  // more than the outcome's own hint.
  hint_ = OutcomeHint(r, replies_.first_reply_byte(), answers_.clock_source());
  status_ = ExitStatusOf(r, check_, check_asked_);
  if (json_) json_->Outcome(r, hint_, check_, status_);
  sink_.Outcome(r, hint_, json_.has_value());
  if (status_ == kExitNotVerified) text_.CheckNotRun(check_how_ == Verify::Read ? "read" : "sum");
}

}  // namespace kakikomi::cli
