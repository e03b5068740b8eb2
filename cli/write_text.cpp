#include "cli/write_text.h"

#include <fmt/core.h>

#include <cstdio>

#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/record_warnings.h"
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

void TextReporter::SendFailed(std::string_view reason) {
  std::fprintf(stderr, "kakikomi-cli: the send failed: %.*s\n", static_cast<int>(reason.size()),
               reason.data());
}

void TextReporter::Asked(Question q, std::string_view text, Answer a) {
  // A failed send ends the write: that is told even when quiet.
  if (quiet_ && q != Question::SendFailed) return;
  std::fprintf(stderr, "kakikomi-cli: %.*s -> %s\n", static_cast<int>(text.size()), text.data(),
               AnswerWord(a));
}

void TextReporter::Told(std::string_view text) {
  std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
}

void TextReporter::FlashFileRefused(std::string_view, const std::string& file,
                                    std::string_view reason) {
  // The file and why come first, as "FILE: reason"; the loader's own words,
  // which name neither, are the window's. An open's reason names the file
  // itself, which the line already leads with.
  std::string why(reason);
  const std::string opening = "cannot open " + file + ": ";
  if (const std::size_t at = why.find(opening); at != std::string::npos)
    why.erase(at, opening.size());
  std::fprintf(stderr, "kakikomi-cli: %s: %s\n", file.c_str(), why.c_str());
}

void TextReporter::PortUnopenable(const UnopenedPort& port) {
  std::fprintf(stderr, "kakikomi-cli: 通信ポートのオープンに失敗しました。\n");
  std::fprintf(stderr, "kakikomi-cli: cannot open the port %s: %s\n",
               port.device.empty() ? "(no device for this port index)" : port.device.c_str(),
               port.reason.empty() ? "no reason given" : port.reason.c_str());
  if (!port.hint.empty()) std::fprintf(stderr, "kakikomi-cli: %s\n", port.hint.c_str());
  if (!port.present.empty()) std::fprintf(stderr, "kakikomi-cli: %s\n", port.present.c_str());
}

void TextReporter::ClockSettled(const std::string& question, const ClockAnswer& a) {
  if (quiet_) return;
  // The question offers the clock the write takes, so the answer is Yes;
  // what follows says where that clock came from.
  std::string answer;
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
  std::fprintf(stderr, "kakikomi-cli: %s -> %s\n", question.c_str(), answer.c_str());
}

void TextReporter::ClockAssumed(int32_t clock, std::string_view chip) {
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

void TextReporter::InquiryReplied(std::span<const uint8_t> reply) {
  if (quiet_) return;
  std::string line;
  for (uint8_t b : reply) line += fmt::format("{}{:X}", line.empty() ? "" : " ", b);
  std::fprintf(stderr, "kakikomi-cli: inquiry reply: %s\n", line.empty() ? "(none)" : line.c_str());
}

void TextReporter::ClockMeasured(int mhz) {
  if (!quiet_) std::fprintf(stderr, "kakikomi-cli: target clock %d MHz\n", mhz);
}

void TextReporter::FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error) {
  std::fprintf(stderr,
               "kakikomi-cli: the H8 refused %u bit/s (error 0x%02X); going on at %u bit/s\n",
               asked, error, going_on_at);
}

void TextReporter::RateRaised(uint32_t bit_rate) {
  if (!quiet_)
    std::fprintf(stderr, "kakikomi-cli: the line runs at %u bit/s from here\n", bit_rate);
}

void TextReporter::FastModeHint() {
  std::fprintf(stderr,
               "kakikomi-cli: the fast write did not get through (the raised bit rate was not "
               "confirmed, or an echo sent ahead did not come back); reset the board and write "
               "once more with --no-fast\n");
}

void TextReporter::Verified(Verify how, uint32_t sum, std::string_view text) {
  // Quiet: the check's one English line.
  if (!quiet_)
    std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  if (how == Verify::Sum) {
    std::fprintf(
        stderr, "kakikomi-cli: verified: the H8's sum of its flash is %08X, as the image's\n", sum);
  } else {
    std::fprintf(stderr, "kakikomi-cli: verified: every written block read back as written\n");
  }
}

void TextReporter::VerifyRead(int64_t done, int64_t total) {
  if (quiet_ || total <= 0) return;
  const int64_t tenth = done * 10 / total;
  if (done > 0 && tenth <= verify_tenth_) return;
  verify_tenth_ = tenth;
  std::fprintf(stderr, "kakikomi-cli: verifying: %lld of %lld bytes read back\n",
               static_cast<long long>(done), static_cast<long long>(total));
}

void TextReporter::VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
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
  if (quiet_) {
    std::fprintf(stderr, "kakikomi-cli: the flash differs from the image: %s%s%s\n", sums.c_str(),
                 sums.empty() ? "" : "; ", where.c_str());
    return;
  }
  std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  if (!sums.empty()) std::fprintf(stderr, "kakikomi-cli: %s\n", sums.c_str());
  std::fprintf(stderr, "kakikomi-cli: %s\n", where.c_str());
}

void TextReporter::NotVerified(NotVerifiedWhy why, std::optional<uint8_t> error,
                               std::string_view text) {
  if (!quiet_)
    std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  std::string reason = why == NotVerifiedWhy::Silent    ? "no answer to it within 1500 ms"
                       : why == NotVerifiedWhy::Refused ? "the H8's boot program does not take it"
                                                        : "its answer was damaged";
  if (error) reason += fmt::format(" (error code 0x{:02X})", *error);
  std::fprintf(stderr, "kakikomi-cli: the write stands, but it could not be verified: %s\n",
               reason.c_str());
}

void TextReporter::CheckNotRun(std::string_view how) {
  std::fprintf(stderr,
               "kakikomi-cli: the check asked for (--verify %.*s) did not run: exit status %d\n",
               static_cast<int>(how.size()), how.data(), kExitNotVerified);
}

void TextReporter::DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts) {
  WarnOfOutsideFlash(stderr, chip, parts, false, format_);
}

void TextReporter::FlashFileLoaded(const LoadResult& loaded) { WarnOfLoad(stderr, loaded); }

void TextReporter::DataTime(const WriteResult& r) {
  if (r.success && transfer_ms_ && !quiet_) {
    std::fprintf(stderr, "kakikomi-cli: the data took %d ms\n", *transfer_ms_);
  }
}

void TextReporter::Outcome(const WriteResult& r, const std::string& hint) {
  std::fprintf(stdout, "%.*s\n", static_cast<int>(r.message.size()), r.message.data());
  std::fprintf(stdout, "%s\n", Gloss(r).c_str());
  if (!hint.empty()) std::fprintf(stdout, "%s\n", hint.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    NoteStdoutLost();
    std::clearerr(stdout);
  }
  if (!r.line_lost.empty()) {
    std::fprintf(stderr, "kakikomi-cli: the serial device went away: %s\n", r.line_lost.c_str());
  }
}

}  // namespace kakikomi::cli
