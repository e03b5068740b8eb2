#include "app/logic/window_operator.h"

#include "app/logic/dialogs.h"
#include "app/logic/flash_logic.h"
#include "app/logic/japanese_reason.h"
#include "app/logic/outcome_hint.h"
#include "app/logic/program.h"
#include "app/logic/rsset32_model.h"
#include "app/logic/valset_model.h"
#include "serial/port_holders.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::window {

namespace {
std::string Q(std::string_view s) { return std::string(s); }

// Whether another process holds the device: the system said it is busy, or
// (where the system tells) a process has it open.
bool AnotherHolds(const std::string& device, const std::string& reason) {
  if (OpenFailureOf(reason) == OpenFailure::Busy) return true;
#ifndef _WIN32
  if (!device.empty() && !FindPortHolders(device).empty()) return true;
#else
  (void)device;  // Windows tells no program which other one holds a port
#endif
  return false;
}
}  // namespace

WindowOperator::WindowOperator(FlashLogic& window, Settings& settings)
    : window_(window), settings_(settings) {}

bool WindowOperator::OnWindowThread() const { return window_.view().OnWindowThread(); }
void WindowOperator::RunOnWindow(const std::function<void()>& f) { window_.view().RunOnWindow(f); }

void WindowOperator::Post(std::function<void()> f) {
  if (OnWindowThread()) {
    f();
    return;
  }
  window_.view().Post(std::move(f));
}

// A box closed by the end of the program (a termination signal, the
// window closed) gives its escape answer; that answer must not start the
// next question, or a write with no board would ask for ever unseen.
Answer WindowOperator::Ask(Question q, std::string_view text) {
  // The question keeps its words; why the port failed is its second text.
  const std::string detail =
      q == Question::ForceOpen && open_failed_
          ? PortOpenDetail(open_device_, open_reason_, PortBox::ForceQuestion)
          : std::string();
  // Only a port that something holds can be taken over: a device that is
  // missing or refused is not, and Enter then leads to RS232の設定.
  const Answer by_enter = q == Question::ForceOpen && !AnotherHolds(open_device_, open_reason_)
                              ? Answer::No
                              : FirstAnswerOf(ButtonsOf(q));
  const std::string words = Q(text);
  const Answer a = OnWindow([&] {
    return window_.dialogs().AskWithDetail(words, detail, ButtonsOf(q), Icon::None, by_enter);
  });
  EndIfStopped();
  return a;
}

void WindowOperator::Tell(Notice n, std::string_view text) {
  const std::string detail = n == Notice::PortOpenFailed && open_failed_
                                 ? PortOpenDetail(open_device_, open_reason_, PortBox::OpenFailed)
                                 : std::string();
  const std::string words = Q(text);
  OnWindow([&] {
    // The notices end the write or come at its end: the stop question
    // goes with it.
    window_.EndStopQuestion();
    window_.dialogs().MessageWithDetail(words, detail, Buttons::Ok, IconOf(n));
  });
  EndIfStopped();
}

void WindowOperator::OpenFailed(std::string_view device, std::string_view reason) {
  open_failed_ = true;
  open_device_ = std::string(device);
  open_reason_ = std::string(reason);
}

void WindowOperator::SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) {
  std::array<std::string, 3> devices = ComDeviceNames(settings_);
  SerialSettingsDialogWithDevices(settings, send_errors_ignored, devices);
}

void WindowOperator::SerialSettingsDialogWithDevices(ComSettings& settings,
                                                     int16_t& send_errors_ignored,
                                                     std::array<std::string, 3>& devices) {
  OnWindow([&] {
    const ComSettings shown = settings;
    Rsset32Model dialog(settings, send_errors_ignored, window_.dialogs());
    dialog.OfferDevices(devices, window_.ListPorts(devices));
    window_.dialogs().SerialSettings(dialog);
    if (!dialog.Accepted()) return;
    devices = dialog.Devices();
    // The rate the dialog showed is the one this write set for its
    // matching: unless the user chose another, the stored one stays.
    ComSettings stored = settings;
    if (stored.BaudIndex == shown.BaudIndex)
      stored.BaudIndex = ReadComSettings(settings_).BaudIndex;
    WriteComSettings(settings_, stored);
    StoreComDevices(settings_, devices);
  });
  EndIfStopped();
}

void WindowOperator::EndIfStopped() {
  if (window_.CloseRequested()) throw ProgramEnded(EndReason::Stopped);
}

void WindowOperator::EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                                int select_length) {
  OnWindow([&] {
    ValsetModel dialog(labels, value_text, select_length);
    window_.dialogs().ValueEntry(dialog);
  });
  EndIfStopped();
}

void WindowOperator::ClockEntered(int32_t clock) {
  Post([this, clock] { StoreClock69(settings_, clock); });
}

void WindowOperator::PortOpened(std::string_view, int handle) {
  Post([this, handle] { StoreComHandle(settings_, handle); });
}

void WindowOperator::FlashFileRefused(std::string_view message, std::string_view reason) {
  // The message as the failure path has it; what is wrong with the file as
  // the box's second text.
  const std::string m = Q(message), r = JapaneseFileReason(reason);
  OnWindow([&] { window_.dialogs().MessageWithDetail(m, r); });
}

void WindowOperator::DataOutsideFlash(const ChipRow&, std::span<const OutsidePart>,
                                      std::string_view text) {
  // Where the write's own lines go, so it stays in view through the
  // reminder that follows.
  Post([this, t = Q(text)] { window_.view().SetText2(t); });
}

void WindowOperator::TimerRead(int32_t ms) {
  Post([this, ms] { window_.view().SetText2(std::to_string(ms)); });
}

void WindowOperator::RateMatched(uint32_t bit_rate) {
  Post(
      [this, bit_rate] { window_.view().SetRate("通信速度 " + std::to_string(bit_rate) + "bps"); });
}

void WindowOperator::RateRaised(uint32_t bit_rate) {
  Post([this, bit_rate] {
    window_.view().SetRate("通信速度 " + std::to_string(bit_rate) + "bps（高速書込み）");
  });
}

void WindowOperator::ClockMeasured(int mhz) {
  Post([this, mhz] { window_.view().SetText3_0(std::to_string(mhz)); });
}

void WindowOperator::InquiryReplied(std::span<const uint8_t>, std::string_view text) {
  Post([this, t = Q(text)] { window_.view().SetText2(t); });
}

void WindowOperator::BlockDrawn(float x_twips, bool sent, const Progress&) {
  Post([this, x_twips, sent] {
    window_.view().DrawBarLine(x_twips, sent ? kSentColour : kLeftOutColour);
  });
}

void WindowOperator::TransferTimed(int32_t ms) {
  Post([this, ms] { window_.view().SetText2(std::to_string(ms)); });
}

void WindowOperator::FastRateRefused(uint32_t, uint32_t, uint8_t, std::string_view text) {
  Post([this, t = Q(text)] { window_.view().AppendText2(t); });
}

void WindowOperator::FastModeHint(std::string_view text) {
  Post([this, t = Q(text)] { window_.view().AppendText2(t); });
}

void WindowOperator::Verified(Verify, uint32_t, std::string_view text) {
  Post([this, t = Q(text)] {
    if (read_line_shown_) {
      window_.view().ReplaceLastText2Line(t);
    } else {
      window_.view().AppendText2(t);
    }
    read_line_shown_ = false;
  });
}

void WindowOperator::VerifyRead(int64_t, int64_t, std::string_view text) {
  Post([this, t = Q(text)] {
    if (read_line_shown_) {
      window_.view().ReplaceLastText2Line(t);
    } else {
      window_.view().AppendText2(t);
    }
    read_line_shown_ = true;
  });
}

void WindowOperator::VerifyMismatched(const VerifyMismatch&, std::string_view text) {
  Post([this, t = Q(text)] {
    read_line_shown_ = false;
    window_.view().AppendText2(t);
  });
}

void WindowOperator::NotVerified(Verify, NotVerifiedWhy, std::optional<uint8_t>,
                                 std::string_view text) {
  Post([this, t = Q(text)] {
    read_line_shown_ = false;
    window_.view().AppendText2(t);
  });
}

void WindowOperator::Busy(bool busy) {
  Post([this, busy] { window_.view().SetBusy(busy); });
}

void WindowOperator::SendFailed(std::string_view reason) {
  if (!reason.empty()) Post([this, t = Q(reason)] { window_.view().SetText2(t); });
}

void WindowOperator::Outcome(const WriteResult& result) {
  std::string text = Q(result.message);
  if (!result.line_lost.empty()) {
    // Beside the chip's words, which tell only that no answer came.
    text += "\n\nシリアル・デバイスが外れました（" + result.line_lost + "）。";
  }
  const std::string hint = OutcomeHintText(result, watch_, writer_folder_);
  OnWindow([&] {
    // The write is over: a stop asked about now would stop nothing.
    window_.EndStopQuestion();
    window_.dialogs().MessageWithDetail(text, hint);
  });
}

}  // namespace kakikomi::window
