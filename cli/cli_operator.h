// The command line's operator for a write, one per board: it takes each
// answer from the answer policy and hands each report to the English lines
// (placed by the board's sink) and, with --json, the JSON reporter, in the
// order the lines are to appear. None of them reads another's state: what
// one needs of a report (the answer given, the hint) reaches it as an
// argument.
#pragma once

#include <optional>
#include <string>

#include "cli/outcome_hints.h"
#include "cli/verbs.h"
#include "cli/write_answers.h"
#include "cli/write_json.h"
#include "cli/write_options.h"
#include "cli/write_sink.h"
#include "cli/write_text.h"
#include "flashwrite/write_operator.h"
#include "serial/clock.h"
#include "serial/line_watch.h"
#include "settings/settings_snapshot.h"

namespace kakikomi::cli {

class CliOperator final : public WriteOperator {
 public:
  // settings: what the window stored; written only with --save. replies:
  // the board's last reply, for the outcome's hint. check: the check the
  // write runs after its blocks (None for a chip without one). sink: where
  // this board's lines go.
  CliOperator(const WriteOptions& o, const SettingsSnapshot& settings, Clock& clock, Chip chip,
              const LineWatch& replies, Verify check, WriteSink& sink);

  Answer Ask(Question q, std::string_view text) override;
  int32_t SettleClock(const ClockQuestion& q) override;
  void Tell(Notice n, std::string_view text) override;
  void SendFailed(std::string_view reason) override { text_.SendFailed(reason); }
  void OpenFailed(std::string_view device, std::string_view reason) override {
    answers_.OpenFailed(device, reason);
  }
  void PortOpened(std::string_view device, int handle) override {
    answers_.PortOpened(device, handle);
  }
  void SerialSettingsDialog(ComSettings&, int16_t&) override;

  void RateMatched(uint32_t bit_rate) override;
  void RateRaised(uint32_t bit_rate) override;
  void InquiryReplied(std::span<const uint8_t> reply, std::string_view) override;
  void ClockMeasured(int mhz) override;
  void TransferTimed(int32_t ms) override { text_.TransferTimed(ms); }
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                       std::string_view) override;
  void FastModeHint(std::string_view) override { text_.FastModeHint(); }
  void Verified(Verify how, uint32_t sum, std::string_view text) override;
  void VerifyRead(int64_t done, int64_t total, std::string_view) override;
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text) override;
  void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                   std::string_view text) override;
  void BlockDrawn(bool sent, const Progress& p) override;
  void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                        std::string_view) override;
  // The file's warnings were told when it was loaded (FileLoaded).
  void FlashFileLoaded(const LoadResult&) override {}
  void Outcome(const WriteResult& r) override;

  // The flash file has loaded: its format is kept for the places of its
  // records, and its warnings (wrong checksums taken, lines after the end,
  // a count that disagrees) are told now, before any port is opened, so a
  // write that never reaches the board still tells what is wrong with the
  // file. --quiet keeps them: they are about the data, not progress.
  void FileLoaded(const LoadResult& loaded);
  // The flash file could not be loaded, before the write.
  void FlashFileRefused(std::string_view message, const std::string& file, std::string_view reason);

  // What the last opening tried, and whether its failure was told, for the
  // end's lines.
  const std::string& open_device() const { return answers_.open_device(); }
  const std::string& open_reason() const { return answers_.open_reason(); }
  bool port_reported() const { return answers_.ended_at_dialog(); }
  // What to do about the port that would not open; empty before that.
  const std::string& port_hint() const { return port_hint_; }
  // The outcome told, once there is one, with its hint and exit status
  // (the outcome code, or what its check came to).
  const std::optional<WriteResult>& result() const { return result_; }
  const std::string& hint() const { return hint_; }
  int status() const { return status_; }
  // The bytes the board took, for a table of several boards.
  int64_t bytes() const { return bytes_; }

  // The write ended the program: the bar's line is ended, so that the words
  // of the end start a line of their own.
  void Ended() {
    sink_.BreakBar();
    if (json_) json_->Flush();
  }

 private:
  WriteAnswers answers_;
  WriteSink& sink_;
  TextReporter text_;
  std::optional<JsonReporter> json_;
  const LineWatch& replies_;
  int block_bytes_;
  Verify check_how_;
  bool check_asked_;
  CheckEnd check_;
  std::optional<WriteResult> result_;
  std::string hint_;
  int status_ = kExitSoftware;
  std::string port_hint_;
  std::string format_;  // the file's, for the places of its records
  int64_t bytes_ = 0, total_ = 0;
};

}  // namespace kakikomi::cli
