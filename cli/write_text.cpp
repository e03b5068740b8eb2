/*
 * Puts the events of a write into words for a person. The reporter composes each line and hands it
 * to its sink, which decides where the line appears. The choice between the sink's two calls sets
 * what --quiet hides: Note is dropped when quiet, Line is not. Where an event has both a window
 * message and an English line, the pair is arranged so that a quiet run still gets the essential
 * one. Refused files and the warnings told before the write go straight to stderr instead, without
 * the sink.
 */
#include "cli/write_text.h"

#include <fmt/core.h>

#include <cstdio>

#include "cli/outcome_hints.h"
#include "cli/verbs.h"
#include "flashwrite/values.h"

namespace kakikomi::cli {

namespace {

const char* AnswerWord(Answer a) {
  switch (a) {
    case Answer::Yes:
      return "Yes";
    case Answer::Abort:
      return "Abort";
    default:
      return "No";
  }
}

}  // namespace

// An empty reason prints nothing, so callers need not test for it.
void TextReporter::SendFailed(std::string_view reason) {
  if (!reason.empty()) sink_.Line(fmt::format("the send failed: {}", reason));
}

void TextReporter::Asked(Question q, std::string_view text, Answer a) {
  // A failed send ends the write: that is told even when quiet.
  const std::string line = fmt::format("{} -> {}", text, AnswerWord(a));
  if (q == Question::SendFailed) {
    sink_.Line(line);
  } else {
    sink_.Note(line);
  }
}

void TextReporter::Told(std::string_view text) { sink_.Line(std::string(text)); }

// All of these are told even when quiet, since the port did not open. An empty device or reason
// gets a placeholder so the line still reads whole; an empty hint or list of present devices is
// left out.
void TextReporter::PortUnopenable(const UnopenedPort& port) {
  sink_.Line("通信ポートのオープンに失敗しました。");
  sink_.Line(fmt::format("cannot open the port {}: {}",
                         port.device.empty() ? "(no device for this port index)" : port.device,
                         port.reason.empty() ? "no reason given" : port.reason));
  if (!port.hint.empty()) sink_.Line(port.hint);
  if (!port.present.empty()) sink_.Line(port.present);
}

void TextReporter::ClockSettled(const std::string& question, const ClockAnswer& a) {
  // The question offers the clock the write takes, so the answer is Yes;
  // what follows says where that clock came from.
  std::string answer;
  // The cases cover where the clock came from. Only a clock given on the command line is repeated
  // with its value.
  switch (a.from) {
    case ClockSource::Given:
      answer = fmt::format("Yes (--clock {})", ClockText(a.clock));
      break;
    case ClockSource::Stored:
      answer = "Yes (the stored clock)";
      break;
    case ClockSource::Assumed:
      answer = "Yes (no clock given nor stored)";
      break;
  }
  sink_.Note(fmt::format("{} -> {}", question, answer));
}

void TextReporter::RateRaised(uint32_t bit_rate) {
  sink_.Note(fmt::format("the line runs at {} bit/s from here", bit_rate));
}

void TextReporter::InquiryReplied(std::span<const uint8_t> reply) {
  std::string line;
  // The separator depends on the line built so far, so there is none before the first byte. Bytes
  // are not padded: 0x0A then 0x30 gives "A 30".
  for (uint8_t b : reply) line += fmt::format("{}{:X}", line.empty() ? "" : " ", b);
  sink_.Note("inquiry reply: " + (line.empty() ? std::string("(none)") : line));
}

void TextReporter::ClockMeasured(int mhz) { sink_.Note(fmt::format("target clock {} MHz", mhz)); }

void TextReporter::FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error) {
  // Told even when quiet, because the write goes on at a rate other than the one asked for.
  sink_.Line(fmt::format("the H8 refused {} bit/s (error 0x{:02X}); going on at {} bit/s", asked,
                         error, going_on_at));
}

void TextReporter::FastModeHint() {
  sink_.Line(
      "the fast write did not get through (the raised bit rate was not confirmed, or an echo "
      "sent ahead did not come back); reset the board and write once more with --no-fast");
}

void TextReporter::Verified(Verify how, uint32_t sum, std::string_view text) {
  // Quiet: the check's one English line.
  sink_.Note(std::string(text));
  // The sum is printed only for Verify::Sum; the other wording makes no use of it.
  sink_.Line(how == Verify::Sum
                 ? fmt::format("verified: the H8's sum of its flash is {:08X}, as the image's", sum)
                 : std::string("verified: every written block read back as written"));
}

void TextReporter::VerifyRead(int64_t done, int64_t total) {
  // A total of zero or less is turned away here, before it is divided by.
  if (sink_.quiet() || total <= 0) return;
  const int64_t tenth = done * 10 / total;
  // Prints at most once for each tenth reached. With total 2000, done 199 gives tenth 0 and is
  // skipped, 200 gives 1 and is told, 399 is skipped again. A call with done 0 always passes and
  // sets the stored tenth back to 0, so a new check starts afresh.
  if (done > 0 && tenth <= verify_tenth_) return;
  verify_tenth_ = tenth;
  sink_.Note(fmt::format("verifying: {} of {} bytes read back", done, total));
}

void TextReporter::VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
  // From the most exact knowledge to the least: an address that differs; written blocks that all
  // matched, which leaves only the erased rest; or nothing that could be read back.
  const std::string where =
      m.address ? fmt::format(
                      "the flash first differs at 0x{:06X}: 0x{:02X} written, 0x{:02X} "
                      "read back",
                      *m.address, m.written, m.read)
      : m.written_blocks_read ? std::string(
                                    "the written blocks read back as written: the "
                                    "difference lies in the erased rest of the flash")
                              : std::string("where they differ could not be read back");
  const std::string sums =
      m.how == Verify::Sum ? fmt::format("the H8's sum of its flash is {:08X}, the image's {:08X}",
                                         m.flash_sum, m.image_sum)
                           : std::string();
  // Quiet joins everything into one line. After a read-back check there are no sums, so the "; "
  // is left out with them.
  if (sink_.quiet()) {
    sink_.Line("the flash differs from the image: " + sums + (sums.empty() ? "" : "; ") + where);
    return;
  }
  sink_.Line(std::string(text));
  if (!sums.empty()) sink_.Line(sums);
  sink_.Line(where);
}

void TextReporter::NotVerified(NotVerifiedWhy why, std::optional<uint8_t> error,
                               std::string_view text) {
  sink_.Note(std::string(text));
  // Anything other than Silent or Refused is told as a damaged answer, so a new NotVerifiedWhy
  // needs its own case here.
  std::string reason = why == NotVerifiedWhy::Silent    ? "no answer to it within 1500 ms"
                       : why == NotVerifiedWhy::Refused ? "the H8's boot program does not take it"
                                                        : "its answer was damaged";
  if (error) reason += fmt::format(" (error code 0x{:02X})", *error);
  sink_.Line("the write stands, but it could not be verified: " + reason);
}

void TextReporter::CheckNotRun(std::string_view how) {
  // Quiet, the check's one line has said it could not verify.
  sink_.Note(fmt::format("the check asked for (--verify {}) did not run: exit status {}", how,
                         kExitNotVerified));
}

void TextReporter::DataTime(const WriteResult& r) {
  // Told only after a successful write and only when a time was recorded; a time of 0 ms still
  // counts as recorded.
  if (r.success && transfer_ms_) sink_.Note(fmt::format("the data took {} ms", *transfer_ms_));
}

void TextReporter::FlashFileRefused(const std::string& file, std::string_view reason) {
  // The file and why come first, as "FILE: reason"; the loader's own words,
  // which name neither, are the window's. An open's reason names the file
  // itself, which the line already leads with.
  std::string why(reason);
  // For a file a.mot, the reason "cannot open a.mot: denied" is cut to "denied", and the line
  // reads "kakikomi-cli: a.mot: denied". A reason without that opening is printed unchanged.
  const std::string opening = "cannot open " + file + ": ";
  if (const std::size_t at = why.find(opening); at != std::string::npos)
    why.erase(at, opening.size());
  std::fprintf(stderr, "kakikomi-cli: %s: %s\n", file.c_str(), why.c_str());
}

void TextReporter::ClockAssumed(int32_t clock, std::string_view chip) {
  // A string_view need not end in a null character, so its length goes along as the precision of
  // %.*s, which has to be an int.
  std::fprintf(stderr,
               "kakikomi-cli: warning: no clock given (--clock) nor stored (Clk69 in Mon0.ini): "
               "the %.*s is taken to run at %s MHz\n",
               static_cast<int>(chip.size()), chip.data(), ClockText(clock).c_str());
}

void TextReporter::OptionUnused(std::string_view option, std::string_view chip) {
  std::fprintf(stderr, "kakikomi-cli: warning: %.*s does nothing for the %.*s; it is left out\n",
               static_cast<int>(option.size()), option.data(), static_cast<int>(chip.size()),
               chip.data());
}

}  // namespace kakikomi::cli
