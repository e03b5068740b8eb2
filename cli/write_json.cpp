#include "cli/write_json.h"

#include <fmt/core.h>

#include <algorithm>

#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/record_warnings.h"

namespace kakikomi::cli {

namespace {

std::string_view QuestionName(Question q) {
  switch (q) {
    case Question::ForceOpen:
      return "force_open";
    case Question::SendFailed:
      return "send_failed";
    case Question::ClockCorrect:
      return "clock_correct";
  }
  return "";
}

std::string_view NoticeName(Notice n) {
  switch (n) {
    case Notice::AlreadyOpen:
      return "already_open";
    case Notice::PortOpenFailed:
      return "port_open_failed";
    case Notice::PortSetupFailed:
      return "port_setup_failed";
    case Notice::PortCloseFailed:
      return "port_close_failed";
    case Notice::ClockRange:
      return "clock_range";
    case Notice::FlashFileFailed:
      return "flash_file_failed";
  }
  return "";
}

std::string_view AnswerName(Answer a) {
  switch (a) {
    case Answer::Yes:
      return "yes";
    case Answer::Abort:
      return "abort";
    default:
      return "no";
  }
}

std::string_view HowName(Verify how) { return how == Verify::Sum ? "sum" : "read"; }

}  // namespace

void JsonReporter::Asked(Question q, Answer a) {
  JsonObject("question").Add("question", QuestionName(q)).Add("answer", AnswerName(a)).Print();
}

void JsonReporter::Told(Notice n, std::string_view text) {
  JsonObject("warning").Add("notice", NoticeName(n)).Add("message", text).Print();
}

void JsonReporter::FlashFileRefused(std::string_view message, std::string_view reason) {
  JsonObject("warning")
      .Add("notice", NoticeName(Notice::FlashFileFailed))
      .Add("message", message)
      .Add("reason", reason)
      .Print();
}

void JsonReporter::ClockSettled(const ClockAnswer& a) {
  JsonObject("question")
      .Add("question", QuestionName(Question::ClockCorrect))
      .Add("answer", a.given ? "no" : "yes")
      .Add("clock_mhz", a.clock / 100.0)
      .Print();
}

void JsonReporter::RateMatched(uint32_t bit_rate) {
  JsonObject("rate").Add("bit_rate", bit_rate).Print();
}

void JsonReporter::InquiryReplied(std::span<const uint8_t> reply) {
  std::string bytes = "[";
  for (uint8_t b : reply) bytes += fmt::format("{}{}", bytes.size() > 1 ? "," : "", b);
  JsonObject("inquiry").AddRaw("reply", bytes + "]").Print();
}

void JsonReporter::ClockMeasured(int mhz) {
  JsonObject("clock").Add("mhz", mhz).Add("measured", true).Print();
}

void JsonReporter::FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error) {
  JsonObject("warning")
      .Add("notice", "fast_rate_refused")
      .Add("asked", asked)
      .Add("going_on_at", going_on_at)
      .Add("error", static_cast<int>(error))
      .Print();
}

void JsonReporter::Verified(Verify how, uint32_t sum, std::string_view text) {
  JsonObject("verify")
      .Add("how", HowName(how))
      .Add("result", "verified")
      .Add("sum", fmt::format("{:08X}", sum))
      .Add("message", text)
      .Print();
}

void JsonReporter::VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
  JsonObject o("verify");
  o.Add("how", HowName(m.how)).Add("result", "mismatch");
  if (m.how == Verify::Sum) {
    o.Add("image_sum", fmt::format("{:08X}", m.image_sum))
        .Add("flash_sum", fmt::format("{:08X}", m.flash_sum));
  }
  if (m.address) {
    o.Add("address", *m.address)
        .Add("written", static_cast<int>(m.written))
        .Add("read", static_cast<int>(m.read));
  }
  o.Add("message", text).Print();
}

void JsonReporter::NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                               std::string_view text) {
  JsonObject o("verify");
  o.Add("how", HowName(how))
      .Add("result", why == NotVerifiedWhy::Silent    ? "silent"
                     : why == NotVerifiedWhy::Refused ? "refused"
                                                      : "garbled");
  if (error) o.Add("error", static_cast<int>(*error));
  o.Add("message", text).Print();
}

void JsonReporter::BlockDrawn(bool sent, const Progress& p) {
  JsonObject("block")
      .Add("number", p.block)
      .Add("sent", sent)
      // The 3048F's last block carries only what is left of the used length.
      .Add("bytes", sent ? std::min<int64_t>(block_size_, p.bytes_total - p.bytes_sent) : 0)
      .Add("bytes_sent", p.bytes_sent)
      .Add("bytes_total", p.bytes_total)
      .Print();
  bytes_sent_ = p.bytes_sent;
  bytes_total_ = p.bytes_total;
}

void JsonReporter::DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts) {
  PrintOutsideFlashEvents(chip, parts);
}

void JsonReporter::FlashFileLoaded(const LoadResult& loaded) {
  for (const RecordNote& rec : loaded.records) {
    if (rec.checksum_ok) continue;
    JsonObject("warning")
        .Add("kind", "checksum")
        .Add("line", rec.line)
        .Add("address", static_cast<int64_t>(rec.address))
        .Add("bytes", rec.count)
        .Print();
  }
}

void JsonReporter::Outcome(const WriteResult& r, const std::string& hint) {
  // A write that worked has sent every byte, the last block's too.
  JsonObject("outcome")
      .Add("code", static_cast<int>(r.code))
      .Add("success", r.success)
      .Add("meaning", MeaningName(r.id))
      .Add("step", r.step)
      .Add("message", r.message)
      .Add("english", Gloss(r))
      .Add("hint", hint)
      .Add("line_lost", r.line_lost)
      .Add("chip", RowOf(r.chip).name)
      .Add("bytes_sent", r.success ? bytes_total_ : bytes_sent_)
      .Add("seconds", (clock_.TimerMs() - start_ms_) / 1000.0)
      .Print();
}

}  // namespace kakikomi::cli
