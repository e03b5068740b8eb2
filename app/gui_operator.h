// The window's side of a write: message boxes, the two dialogs, the
// displays of the main window and the busy pointer, and letting window
// events run between the waits of a write.
#pragma once

#include "flashwrite/flash_writer.h"
#include "serial/line_watch.h"

namespace kakikomi::app {

class Flash;

class GuiOperator final : public WriteOperator {
 public:
  explicit GuiOperator(Flash& window) : window_(window) {}

  Answer Ask(Question q, std::string_view text) override;
  void Tell(Notice n, std::string_view text) override;
  void SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) override;
  // Throws ProgramEnded(WindowClosed) once the user has closed the window.
  void LetEventsRun() override;
  void EndIfAsked() override;
  // A wait wakes at least this often to run the window's events, so the
  // window redraws and answers clicks while the target is silent.
  int64_t MaxBlockMicros() const override { return max_block_us_; }
  void SetMaxBlockMicros(int64_t us) { max_block_us_ = us; }
  // What the outcome box's hint goes by besides the outcome itself.
  void SetLineWatch(const LineWatch* watch) { watch_ = watch; }
  // Where the next write looks for its writer program.
  void SetWriterFolder(std::string folder) { writer_folder_ = std::move(folder); }
  static constexpr int64_t kEventTurnMicros = 1000;

  // The write's meanings on the window's controls: the clock entry in
  // VALSET, the timer, the inquiry reply and the transfer time in Text2, the
  // clock in Text3(0), the bar in Picture1 (red: sent, blue: left out), the
  // busy pointer, the outcome in a message box.
  void EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                  int select_length) override;
  std::string TakeFlashFile() override;
  void TimerRead(int32_t ms) override;
  void ClockMeasured(int mhz) override;
  void InquiryReplied(std::span<const uint8_t> reply, std::string_view text) override;
  void BlockDrawn(float x_twips, bool sent, const Progress& p) override;
  void TransferTimed(int32_t ms) override;
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                       std::string_view text) override;
  void FastModeHint(std::string_view text) override;
  // The check after the write: its lines under Text2's, the read-back's
  // progress on one line that keeps its place.
  void Verified(Verify how, uint32_t sum, std::string_view text) override;
  void VerifyRead(int64_t done, int64_t total, std::string_view text) override;
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text) override;
  void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                   std::string_view text) override;
  void Busy(bool busy) override;
  void Outcome(const WriteResult& result) override;
  void FlashFileRefused(std::string_view message, std::string_view reason) override;
  // Kept for the force question and the open-failed notice that follow.
  void OpenFailed(std::string_view device, std::string_view reason) override;
  void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                        std::string_view text) override;
  // The system's reason goes to Text2 while the send question is up.
  void SendFailed(std::string_view reason) override;

 private:
  Flash& window_;
  const LineWatch* watch_ = nullptr;
  std::string writer_folder_;
  bool open_failed_ = false;
  std::string open_device_, open_reason_;
  int64_t max_block_us_ = kEventTurnMicros;
  bool read_line_shown_ = false;  // the read-back's progress line is Text2's last
};

}  // namespace kakikomi::app
