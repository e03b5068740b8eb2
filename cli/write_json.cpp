/*
 * Turns the course of a write into JSON events, one object printed for each thing that happens.
 * Skipped blocks are the exception: BlockDrawn only remembers where a run of them starts and ends,
 * and Flush prints the run as one event. The reporter methods that can follow a block therefore
 * call Flush first, which keeps the events in the order things happened. BlockDrawn also leaves
 * behind the byte count that Outcome reports. The free functions at the end cover what lies around
 * a write: its start, usage errors, rounds of boards and a run that ended early.
 */
#include "cli/write_json.h"

#include <fmt/core.h>

#include <algorithm>

#include "cli/console.h"
#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/record_warnings.h"
#include "cli/verbs.h"
#include "cmdline/command_line.h"

namespace kakikomi::cli {

namespace {

// With no default label, a compiler that warns about unhandled enumerators points here when
// Question gains a value. The empty string is reached only by a value that has no case.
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

// Whatever is neither Yes nor Abort comes out as "no", so a new Answer value needs a case of its
// own here.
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

// Two names only: any value other than Sum gives "read", so callers pass the check that was really
// made.
std::string_view HowName(Verify how) { return how == Verify::Sum ? "sum" : "read"; }

}  // namespace

void JsonReporter::Asked(Question q, Answer a) {
  Flush();
  JsonObject("question").Add("question", QuestionName(q)).Add("answer", AnswerName(a)).Print();
}

void JsonReporter::Told(Notice n, std::string_view text) {
  Flush();
  JsonObject("warning").Add("notice", NoticeName(n)).Add("message", text).Print();
}

void JsonReporter::FlashFileRefused(std::string_view file, std::string_view message,
                                    std::string_view reason) {
  Flush();
  JsonObject("error")
      .Add("kind", "file")
      .Add("file", file)
      .Add("message", message)
      .Add("reason", reason)
      .Print();
}

// The answer is fixed to "yes" because the question already offers the clock the write takes. The
// clock is held in hundredths of a MHz, so 1966 is printed as 19.66.
void JsonReporter::ClockSettled(const ClockAnswer& a) {
  Flush();
  JsonObject("question")
      .Add("question", QuestionName(Question::ClockCorrect))
      .Add("answer", "yes")
      .Add("clock_mhz", a.clock / 100.0)
      .Add("clock_from", a.from == ClockSource::Given    ? "option"
                         : a.from == ClockSource::Stored ? "stored"
                                                         : "assumed")
      .Print();
}

// Does not flush, so it belongs before the first block: a run of skipped blocks still held would
// be printed after it.
void JsonReporter::ClockAssumed(int32_t clock) {
  JsonObject("warning").Add("kind", "clock_assumed").Add("clock_mhz", clock / 100.0).Print();
}

void JsonReporter::OptionUnused(std::string_view option, std::string_view chip) {
  JsonObject("warning")
      .Add("kind", "option_unused")
      .Add("option", option)
      .Add("chip", chip)
      .Print();
}

void JsonReporter::RateMatched(uint32_t bit_rate) {
  Flush();
  JsonObject("rate").Add("bit_rate", bit_rate).Print();
}

void JsonReporter::RateRaised(uint32_t bit_rate) {
  Flush();
  JsonObject("rate").Add("bit_rate", bit_rate).Add("raised", true).Print();
}

void JsonReporter::InquiryReplied(std::span<const uint8_t> reply) {
  Flush();
  // The array is built by hand as decimal numbers. A length above 1 means something follows the
  // bracket, so a comma is due: the bytes 0x06 and 0x10 give [6,16], and an empty reply gives [].
  std::string bytes = "[";
  for (uint8_t b : reply) bytes += fmt::format("{}{}", bytes.size() > 1 ? "," : "", b);
  JsonObject("inquiry").AddRaw("reply", bytes + "]").Print();
}

void JsonReporter::ClockMeasured(int mhz) {
  Flush();
  JsonObject("clock").Add("mhz", mhz).Add("measured", true).Print();
}

void JsonReporter::FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error) {
  Flush();
  JsonObject("warning")
      .Add("notice", "fast_rate_refused")
      .Add("asked", asked)
      .Add("going_on_at", going_on_at)
      .Add("error", static_cast<int>(error))
      .Print();
}

// The sum is a string of eight upper-case hex digits padded with zeros: 0x1A2B becomes "00001A2B".
void JsonReporter::Verified(Verify how, uint32_t sum, std::string_view text) {
  Flush();
  JsonObject("verify")
      .Add("how", HowName(how))
      .Add("result", "verified")
      .Add("sum", fmt::format("{:08X}", sum))
      .Add("message", text)
      .Print();
}

void JsonReporter::VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
  Flush();
  JsonObject o("verify");
  o.Add("how", HowName(m.how)).Add("result", "mismatch");
  // The two sums are compared only by the sum check; for a read check these fields are left out
  // rather than printed as zeros.
  if (m.how == Verify::Sum) {
    o.Add("image_sum", fmt::format("{:08X}", m.image_sum))
        .Add("flash_sum", fmt::format("{:08X}", m.flash_sum));
  }
  // The written and read bytes mean something only together with the address where they differ, so
  // all three appear or none does.
  if (m.address) {
    o.Add("address", *m.address)
        .Add("written", static_cast<int>(m.written))
        .Add("read", static_cast<int>(m.read));
  }
  o.Add("message", text).Print();
}

void JsonReporter::NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                               std::string_view text) {
  Flush();
  JsonObject o("verify");
  o.Add("how", HowName(how))
      .Add("result", why == NotVerifiedWhy::Silent    ? "silent"
                     : why == NotVerifiedWhy::Refused ? "refused"
                                                      : "garbled");
  // A missing error field means no code was given, which differs from a code of 0.
  if (error) o.Add("error", static_cast<int>(*error));
  o.Add("message", text).Print();
}

void JsonReporter::BlockDrawn(bool sent, const Progress& p) {
  bytes_total_ = p.bytes_total;
  if (!sent) {
    // A negative start means no run is held. Only the first skipped block sets the start and each
    // later one moves the end, so one event describes the run correctly as long as blocks arrive
    // in rising order without gaps.
    if (skipped_from_ < 0) skipped_from_ = p.block;
    skipped_to_ = p.block;
    return;
  }
  // The held run lies before this block, so it has to be printed first. With 128-byte blocks, a
  // total of 300 and 256 bytes already sent, the event below then gives 44 bytes and a bytes_sent
  // of 300.
  Flush();
  // The 3048F's last block carries only what is left of the used length.
  const int64_t bytes = std::min<int64_t>(block_size_, p.bytes_total - p.bytes_sent);
  // The block is told as it goes out: the bytes sent count it.
  bytes_sent_ = p.bytes_sent + bytes;
  JsonObject("block")
      .Add("number", p.block)
      .Add("bytes", bytes)
      .Add("address", static_cast<int64_t>(p.block) * block_size_)
      .Add("bytes_sent", bytes_sent_)
      .Add("bytes_total", p.bytes_total)
      .Print();
}

// Does nothing when no run is held, so it can be called before any event. Both ends are inclusive:
// blocks 3 to 5 of 128 bytes give 3 blocks, address 384 and end address 767. Resetting to -1 keeps
// the run from being printed twice.
void JsonReporter::Flush() {
  if (skipped_from_ < 0) return;
  JsonObject("skipped")
      .Add("from", skipped_from_)
      .Add("to", skipped_to_)
      .Add("blocks", skipped_to_ - skipped_from_ + 1)
      .Add("address", static_cast<int64_t>(skipped_from_) * block_size_)
      .Add("end_address", static_cast<int64_t>(skipped_to_ + 1) * block_size_ - 1)
      .Print();
  skipped_from_ = skipped_to_ = -1;
}

void JsonReporter::DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts) {
  Flush();
  PrintOutsideFlashEvents(chip, parts, format_);
}

void JsonReporter::FlashFileLoaded(const LoadResult& loaded) {
  Flush();
  int64_t bad = 0;
  for (const RecordNote& rec : loaded.records) {
    // The order of the test matters: a good record never raises the count, while a bad one past
    // the limit is still counted but not printed. The full count is what PrintWarningsNotTold
    // needs afterwards.
    if (rec.checksum_ok || ++bad > kWarningsTold) continue;
    JsonObject event("warning");
    event.Add("kind", "checksum").Add("line", rec.line);
    AddPlace(event, loaded.format, rec);
    event.Add("address", static_cast<int64_t>(rec.address)).Add("bytes", rec.count).Print();
  }
  PrintWarningsNotTold("checksum", bad);
  for (const std::string& text : loaded.warnings) {
    JsonObject("warning").Add("kind", "load").Add("message", text).Print();
  }
}

// After a failure, bytes_sent includes the last block told, since blocks are counted as they go
// out and not when they are answered.
void JsonReporter::Outcome(const WriteResult& r, const std::string& hint, CheckEnd check,
                           int exit_status) {
  Flush();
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
      .Add("check", CheckName(check))
      .Add("exit_status", exit_status)
      .Add("chip", RowOf(r.chip).name)
      .Add("bytes_sent", bytes_sent_)
      .Add("seconds", (clock_.TimerMs() - start_ms_) / 1000.0)
      .Print();
}

void JsonStarted(const StartedFacts& facts) {
  JsonObject started("started");
  started.Add("version", cmdline::Version()).Add("schema", kJsonSchema);
  started.Add("chip", facts.chip);
  if (facts.erase) {
    started.Add("erase", true);
  } else {
    started.Add("file", facts.file);
  }
  // One port is told as a plain string and several as an array; with none, neither field appears.
  // Each name passes through JsonString because the array is put together as raw text.
  if (facts.ports.size() == 1) started.Add("port", facts.port);
  if (facts.ports.size() > 1) {
    std::string list = "[";
    for (const std::string& p : facts.ports) list += (list.size() > 1 ? "," : "") + JsonString(p);
    started.AddRaw("ports", list + "]");
  }
  if (facts.clock) started.Add("clock_mhz", *facts.clock / 100.0);
  started.Add("save", facts.save).Print();
}

void JsonLoaded(std::string_view format) { JsonObject("loaded").Add("format", format).Print(); }

// Returns the same status it prints, so a caller can report the problem and end with it in one
// statement.
int JsonUsage(const std::string& problem) {
  JsonObject("error")
      .Add("kind", "usage")
      .Add("reason", problem)
      .Add("exit_status", kExitUsage)
      .Print();
  return kExitUsage;
}

void JsonRound(int round) { JsonObject("round").Add("round", round).Print(); }

// Told after each round, without --repeat too. Three boards of which two were written give boards
// 3, written 2 and, as their statuses differ, exit status 80.
void JsonSummary(int round, int boards, int written, int exit_status) {
  JsonObject("summary")
      .Add("round", round)
      .Add("boards", boards)
      .Add("written", written)
      .Add("exit_status", exit_status)
      .Print();
}

// Empty fields are left out, and a signal of 0 means none ended the run; for a board stopped by
// signal 2 the exit status is 130. When a port would not open, the reason names the device while
// the detail keeps the exception's own text.
void JsonEnded(const RunEnd& end) {
  JsonObject ended("ended");
  ended.Add("exit_status", end.status);
  if (end.signal != 0) ended.Add("signal", EndSignalName(end.signal));
  if (!end.port.empty()) ended.Add("port", end.port);
  if (!end.device.empty()) ended.Add("device", end.device);
  if (!end.hint.empty()) ended.Add("hint", end.hint);
  ended.Add("reason", end.reason);
  if (end.detail) ended.Add("detail", *end.detail);
  ended.Print();
}

}  // namespace kakikomi::cli
