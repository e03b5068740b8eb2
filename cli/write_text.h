// The lines a write tells in English (and the window's Japanese words where
// it has them): what it answered, what it found, and its outcome, on stderr,
// with the outcome's message, gloss and hint on stdout. --quiet keeps only
// what the user has to act on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/write_answers.h"
#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

class TextReporter {
 public:
  explicit TextReporter(bool quiet) : quiet_(quiet) {}

  void SendFailed(std::string_view reason);
  void Asked(Question q, std::string_view text, Answer a);
  void Told(std::string_view text);
  void FlashFileRefused(std::string_view message, const std::string& file, std::string_view reason);
  void PortUnopenable(const UnopenedPort& port);
  void ClockSettled(const std::string& question, const ClockAnswer& a);
  // Before a 3069F write with no clock given nor stored: the clock it takes.
  static void ClockAssumed(int32_t clock, std::string_view chip);
  // An option given that the chip has no use for.
  static void OptionUnused(std::string_view option, std::string_view chip);

  void InquiryReplied(std::span<const uint8_t> reply);
  void ClockMeasured(int mhz);
  void TransferTimed(int32_t ms) { transfer_ms_ = ms; }
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error);
  void FastModeHint();
  void RateRaised(uint32_t bit_rate);
  void Verified(Verify how, uint32_t sum, std::string_view text);
  void VerifyRead(int64_t done, int64_t total);
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text);
  void NotVerified(NotVerifiedWhy why, std::optional<uint8_t> error, std::string_view text);
  // A success whose check, asked for with --verify how, did not run.
  static void CheckNotRun(std::string_view how);
  void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts);
  void FlashFileLoaded(const LoadResult& loaded);

  // A write that worked: the time its data took (a 3048F's).
  void DataTime(const WriteResult& r);
  // The outcome's lines; hint is empty when there is nothing to check.
  void Outcome(const WriteResult& r, const std::string& hint);
  // The format the file was read as, for the places of its records.
  void FileFormat(std::string format) { format_ = std::move(format); }

 private:
  std::string format_;
  bool quiet_;
  std::optional<int32_t> transfer_ms_;
  int64_t verify_tenth_ = -1;
};

}  // namespace kakikomi::cli
