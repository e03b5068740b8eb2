// The window's side of a write: message boxes, the two dialogs, the
// displays of the main window and the busy pointer. The write runs on a
// worker thread: every report is handed to the window's thread in order
// (queued), and every question and box blocks the worker until the window
// has answered it. Called on the window's thread (the checks before the
// write), each goes straight to the window.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "flashwrite/flash_writer.h"
#include "serial/line_watch.h"
#include "settings/settings.h"

namespace kakikomi::window {

class FlashLogic;

class WindowOperator final : public WriteOperator {
 public:
  // settings: where the values a write settles are stored (the port handle,
  // the clock entered).
  WindowOperator(FlashLogic& window, Settings& settings);

  Answer Ask(Question q, std::string_view text) override;
  void Tell(Notice n, std::string_view text) override;
  void SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) override;
  // RS232の設定 with the device behind each port to choose; its OK stores
  // what it shows under [COM], for this write's next attempt and the next
  // writes.
  void SerialSettingsDialogWithDevices(ComSettings& settings, int16_t& send_errors_ignored,
                                       std::array<std::string, 3>& devices) override;
  // What the outcome box's hint goes by besides the outcome itself.
  void SetLineWatch(const LineWatch* watch) { watch_ = watch; }
  // Where the next write looks for its writer program.
  void SetWriterFolder(std::string folder) { writer_folder_ = std::move(folder); }

  // The write's meanings on the window's controls: the clock entry in
  // VALSET, the timer, the inquiry reply and the transfer time in Text2, the
  // clock in Text3(0), the bar in Picture1 (red: sent, blue: left out), the
  // busy pointer, the outcome in a message box.
  void EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                  int select_length) override;
  void ClockEntered(int32_t clock) override;
  void PortOpened(std::string_view device, int handle) override;
  void TimerRead(int32_t ms) override;
  // The bit rate in use, in Label1(7): as matched, then as fast mode raised
  // it.
  void RateMatched(uint32_t bit_rate) override;
  void RateRaised(uint32_t bit_rate) override;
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
  // The flash file could not be loaded: nothing has been sent. message is
  // "Error at SetRomImage <address>"; reason says what is wrong with it.
  void FlashFileRefused(std::string_view message, std::string_view reason);
  // Kept for the force question and the open-failed notice that follow.
  void OpenFailed(std::string_view device, std::string_view reason) override;
  void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                        std::string_view text) override;
  // The system's reason goes to Text2 while the send question is up.
  void SendFailed(std::string_view reason) override;

 private:
  // After a box or dialog: a stop asked for while it was up (a termination
  // signal closes the boxes with their escape answers) ends the write
  // before that answer is acted on.
  void EndIfStopped();
  // Runs f on the window's thread and gives its result: at once when called
  // there, else with the calling thread blocked until it has run.
  template <class F>
  auto OnWindow(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (OnWindowThread()) return f();
    if constexpr (std::is_void_v<R>) {
      RunOnWindow([&] { f(); });
    } else {
      R r{};
      RunOnWindow([&] { r = f(); });
      return r;
    }
  }
  bool OnWindowThread() const;
  void RunOnWindow(const std::function<void()>& f);
  // Hands f to the window's thread without waiting for it; reports keep
  // their order.
  void Post(std::function<void()> f);
  FlashLogic& window_;
  Settings& settings_;
  const LineWatch* watch_ = nullptr;
  std::string writer_folder_;
  bool open_failed_ = false;
  std::string open_device_, open_reason_;
  bool read_line_shown_ = false;  // the read-back's progress line is Text2's last
};

}  // namespace kakikomi::window
