// The lines a write tells in English (and the window's Japanese words where
// it has them): what it answered, what it found, and its outcome. Every
// English line of a write is here once; a sink (cli/write_sink.h) places it:
// the console for one port, a board's line of the display for several.
// --quiet keeps only what the user has to act on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/write_answers.h"
#include "cli/write_sink.h"
#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

class TextReporter {
 public:
  explicit TextReporter(WriteSink& sink) : sink_(sink) {}

  void SendFailed(std::string_view reason);
  void Asked(Question q, std::string_view text, Answer a);
  void Told(std::string_view text);
  void PortUnopenable(const UnopenedPort& port);
  void ClockSettled(const std::string& question, const ClockAnswer& a);

  void RateRaised(uint32_t bit_rate);
  void InquiryReplied(std::span<const uint8_t> reply);
  void ClockMeasured(int mhz);
  void TransferTimed(int32_t ms) { transfer_ms_ = ms; }
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error);
  void FastModeHint();
  void Verified(Verify how, uint32_t sum, std::string_view text);
  void VerifyRead(int64_t done, int64_t total);
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text);
  void NotVerified(NotVerifiedWhy why, std::optional<uint8_t> error, std::string_view text);
  // A success whose check, asked for with --verify how, did not run.
  void CheckNotRun(std::string_view how);
  // A write that worked: the time its data took (a 3048F's).
  void DataTime(const WriteResult& r);

  // Before the write, on the console: the file that would not load, the
  // clock taken when none is given nor stored, an option the chip has no
  // use for.
  static void FlashFileRefused(const std::string& file, std::string_view reason);
  static void ClockAssumed(int32_t clock, std::string_view chip);
  static void OptionUnused(std::string_view option, std::string_view chip);

 private:
  WriteSink& sink_;
  std::optional<int32_t> transfer_ms_;
  int64_t verify_tenth_ = -1;
};

}  // namespace kakikomi::cli
