// The events of a write for --json, one object a line on stdout: the
// answers given, what the write found, every block, and the outcome with
// the bytes sent and the seconds it took.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/outcome_hints.h"
#include "cli/write_answers.h"
#include "flashwrite/write_operator.h"
#include "serial/clock.h"

namespace kakikomi::cli {

class JsonReporter {
 public:
  // The write's seconds are counted from here; block_size is the chip's.
  JsonReporter(Clock& clock, int block_size)
      : clock_(clock), block_size_(block_size), start_ms_(clock.TimerMs()) {}

  void Asked(Question q, Answer a);
  void Told(Notice n, std::string_view text);
  // The file did not load: an error event.
  void FlashFileRefused(std::string_view file, std::string_view message, std::string_view reason);
  void ClockSettled(const ClockAnswer& a);
  // Before the write, told as warnings: the clock taken when none is given
  // nor stored, an option the chip has no use for.
  static void ClockAssumed(int32_t clock);
  static void OptionUnused(std::string_view option, std::string_view chip);

  void RateMatched(uint32_t bit_rate);
  // Fast mode's raised rate, confirmed: the rate in use from here.
  void RateRaised(uint32_t bit_rate);
  void InquiryReplied(std::span<const uint8_t> reply);
  void ClockMeasured(int mhz);
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error);
  void Verified(Verify how, uint32_t sum, std::string_view text);
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text);
  void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                   std::string_view text);
  // A sent block is one event; a run of blocks left out (erased) is one
  // "skipped" event, told before whatever comes after the run.
  void BlockDrawn(bool sent, const Progress& p);
  // Tells a run of blocks left out that is still open: before an event the
  // reporter does not make itself.
  void Flush();
  void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts);
  void FlashFileLoaded(const LoadResult& loaded);
  // check: how the check after the write ended; exit_status: the run's.
  void Outcome(const WriteResult& r, const std::string& hint, CheckEnd check, int exit_status);
  // The format the file was read as, for the places of its records.
  void FileFormat(std::string format) { format_ = std::move(format); }

 private:
  std::string format_;
  Clock& clock_;
  int block_size_;
  int32_t start_ms_;
  int64_t bytes_sent_ = 0;
  int64_t bytes_total_ = 0;
  // The run of blocks left out not yet told: its first and last block.
  int skipped_from_ = -1, skipped_to_ = -1;
};

// The number of the event format --json prints, in the started event: it
// grows when an event changes in a way a reader must know of.
inline constexpr int kJsonSchema = 3;

// The events of a run that are not one board's write: every one is built
// here.
struct StartedFacts {
  std::string_view chip;
  bool erase = false;
  std::string file;                // none for an erase
  std::vector<std::string> ports;  // as given
  std::string port;                // the one given, when one is
  std::optional<int32_t> clock;    // given, in hundredths of a MHz
  bool save = false;
};
void JsonStarted(const StartedFacts& facts);
void JsonLoaded(std::string_view format);
// Bad usage: one error event; gives kExitUsage.
int JsonUsage(const std::string& problem);
void JsonRound(int round);
void JsonSummary(int round, int boards, int written, int exit_status);

// How a run ended without an outcome: its exit status, the lines that say
// so on stderr, and the fields of its ended event.
struct RunEnd {
  int status = 0;
  std::vector<std::string> lines;  // each a whole line
  int signal = 0;                  // the end caught (CaughtEnd), 0: none
  std::string port;                // the device it opened or tried
  std::string device;              // with several ports: the device, the port being the board's
  std::string hint;                // what to do about a port that would not open
  std::string reason;
  std::optional<std::string> detail;
};
// The ended event of end: the one place it is built.
void JsonEnded(const RunEnd& end);

}  // namespace kakikomi::cli
