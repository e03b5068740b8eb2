#include "app/gui_operator.h"

#include <QCoreApplication>

#include "app/dialogs.h"
#include "app/flash_window.h"
#include "app/japanese_reason.h"
#include "app/outcome_hint.h"
#include "app/picture1.h"
#include "app/program.h"
#include "app/rsset32.h"
#include "app/valset.h"
#include "serial/port_holders.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::app {

namespace {
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Whether another process holds the device: the system said it is busy, or
// (where the system tells) a process has it open.
bool AnotherHolds(const std::string& device, const std::string& reason) {
  if (OpenFailureOf(reason) == OpenFailure::Busy) return true;
#ifndef _WIN32
  if (!device.empty() && !FindPortHolders(device).empty()) return true;
#endif
  return false;
}
}  // namespace

QObject* GuiOperator::WindowObject() const { return &window_; }
QThread* GuiOperator::WindowThread() const { return window_.thread(); }

void GuiOperator::Post(std::function<void()> f) {
  // A queued call from the window's own thread would wait for the event loop; run directly, its
  // effect is there when Post returns.
  if (QThread::currentThread() == WindowThread()) {
    f();
    return;
  }
  // f may run after the caller has returned, so it must own what it uses: callers capture text as
  // a QString and numbers by value. With window_ as the context object, Qt drops the call if the
  // window is destroyed first.
  QMetaObject::invokeMethod(&window_, std::move(f), Qt::QueuedConnection);
}

// A box closed by the end of the program (a termination signal, the
// window closed) gives its escape answer; that answer must not start the
// next question, or a write with no board would ask for ever unseen.
Answer GuiOperator::Ask(Question q, std::string_view text) {
  // The question keeps its words; why the port failed is its second text.
  const QString detail = q == Question::ForceOpen && open_failed_
                             ? PortOpenDetail(open_device_, open_reason_, PortBox::ForceQuestion)
                             : QString();
  // Only a port that something holds can be taken over: a device that is
  // missing or refused is not, and Enter then leads to RS232の設定.
  const Answer by_enter = q == Question::ForceOpen && !AnotherHolds(open_device_, open_reason_)
                              ? Answer::No
                              : FirstAnswerOf(ButtonsOf(q));
  const QString words = Q(text);
  const Answer a = OnWindow([&] {
    return window_.dialogs().AskWithDetail(&window_, words, detail, ButtonsOf(q), Icon::None,
                                           by_enter);
  });
  EndIfStopped();
  return a;
}

void GuiOperator::Tell(Notice n, std::string_view text) {
  const QString detail = n == Notice::PortOpenFailed && open_failed_
                             ? PortOpenDetail(open_device_, open_reason_, PortBox::OpenFailed)
                             : QString();
  const QString words = Q(text);
  OnWindow([&] {
    // The notices end the write or come at its end: the stop question
    // goes with it.
    window_.EndStopQuestion();
    window_.dialogs().MessageWithDetail(&window_, words, detail, Buttons::Ok, IconOf(n));
  });
  EndIfStopped();
}

// Copies both texts, as the views may end with this call while the box that shows them comes
// later. A later failure overwrites them.
void GuiOperator::OpenFailed(std::string_view device, std::string_view reason) {
  open_failed_ = true;
  open_device_ = std::string(device);
  open_reason_ = std::string(reason);
}

void GuiOperator::SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) {
  std::array<std::string, 3> devices = ComDeviceNames(settings_);
  SerialSettingsDialogWithDevices(settings, send_errors_ignored, devices);
}

void GuiOperator::SerialSettingsDialogWithDevices(ComSettings& settings,
                                                  int16_t& send_errors_ignored,
                                                  std::array<std::string, 3>& devices) {
  OnWindow([&] {
    const ComSettings shown = settings;
    Rsset32 dialog(settings, send_errors_ignored, window_.dialogs(), &window_);
    std::vector<SerialDevice> present;
    if (window_.port_lister()) present = window_.port_lister()(devices);
    dialog.OfferDevices(devices, present);
    window_.dialogs().Exec(dialog);
    if (dialog.result() != QDialog::Accepted) return;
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

// Called after OnWindow has returned, not inside its lambda, so the throw unwinds the code that
// asked instead of passing through Qt's delivery of the queued call.
void GuiOperator::EndIfStopped() {
  if (window_.CloseRequested()) throw ProgramEnded(EndReason::Stopped);
}

void GuiOperator::EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                             int select_length) {
  OnWindow([&] {
    Valset dialog(labels, value_text, select_length, &window_);
    window_.dialogs().Exec(dialog);
  });
  EndIfStopped();
}

void GuiOperator::ClockEntered(int32_t clock) {
  // Posted so that settings_ is written on the window's thread even when the worker reports the
  // clock.
  Post([this, clock] { StoreClock69(settings_, clock); });
}

void GuiOperator::PortOpened(std::string_view, int handle) {
  Post([this, handle] { StoreComHandle(settings_, handle); });
}

void GuiOperator::FlashFileRefused(std::string_view message, std::string_view reason) {
  // The message as the failure path has it; what is wrong with the file as
  // the box's second text.
  const QString m = Q(message), r = JapaneseFileReason(reason);
  OnWindow([&] { window_.dialogs().MessageWithDetail(&window_, m, r); });
}

void GuiOperator::DataOutsideFlash(const ChipRow&, std::span<const OutsidePart>,
                                   std::string_view text) {
  // Where the write's own lines go, so it stays in view through the
  // reminder that follows.
  Post([this, t = Q(text)] { window_.SetText2(t); });
}

void GuiOperator::TimerRead(int32_t ms) {
  Post([this, ms] { window_.SetText2(QString::number(ms)); });
}

void GuiOperator::RateMatched(uint32_t bit_rate) {
  Post([this, bit_rate] { window_.ShowRate(QString::fromUtf8("通信速度 %1bps").arg(bit_rate)); });
}

void GuiOperator::RateRaised(uint32_t bit_rate) {
  Post([this, bit_rate] {
    window_.ShowRate(QString::fromUtf8("通信速度 %1bps（高速書込み）").arg(bit_rate));
  });
}

void GuiOperator::ClockMeasured(int mhz) {
  Post([this, mhz] { window_.SetText3_0(QString::number(mhz)); });
}

void GuiOperator::InquiryReplied(std::span<const uint8_t>, std::string_view text) {
  Post([this, t = Q(text)] { window_.SetText2(t); });
}

void GuiOperator::BlockDrawn(float x_twips, bool sent, const Progress&) {
  Post([this, x_twips, sent] {
    window_.picture1()->DrawLine(x_twips, sent ? QColor(255, 0, 0) : QColor(0, 0, 255));
  });
}

void GuiOperator::TransferTimed(int32_t ms) {
  Post([this, ms] { window_.SetText2(QString::number(ms)); });
}

void GuiOperator::FastRateRefused(uint32_t, uint32_t, uint8_t, std::string_view text) {
  Post([this, t = Q(text)] { window_.AppendText2(t); });
}

void GuiOperator::FastModeHint(std::string_view text) {
  Post([this, t = Q(text)] { window_.AppendText2(t); });
}

// Two VerifyRead reports and then this one leave a single line: the first is appended, the second
// replaces it, and the result replaces that. With no progress line showing, the result is
// appended.
void GuiOperator::Verified(Verify, uint32_t, std::string_view text) {
  Post([this, t = Q(text)] {
    if (read_line_shown_) {
      window_.ReplaceLastText2Line(t);
    } else {
      window_.AppendText2(t);
    }
    // The line now holds a result, so the next report must be appended and not overwrite it.
    read_line_shown_ = false;
  });
}

void GuiOperator::VerifyRead(int64_t, int64_t, std::string_view text) {
  Post([this, t = Q(text)] {
    if (read_line_shown_) {
      window_.ReplaceLastText2Line(t);
    } else {
      window_.AppendText2(t);
    }
    read_line_shown_ = true;
  });
}

void GuiOperator::VerifyMismatched(const VerifyMismatch&, std::string_view text) {
  Post([this, t = Q(text)] {
    // Cleared so that progress reported after the mismatch starts a line of its own; otherwise it
    // would replace the mismatch just appended.
    read_line_shown_ = false;
    window_.AppendText2(t);
  });
}

void GuiOperator::NotVerified(Verify, NotVerifiedWhy, std::optional<uint8_t>,
                              std::string_view text) {
  Post([this, t = Q(text)] {
    // The last progress line stays above the reason, and a later report will not replace either of
    // them.
    read_line_shown_ = false;
    window_.AppendText2(t);
  });
}

void GuiOperator::Busy(bool busy) {
  Post([this, busy] {
    if (busy) {
      window_.setCursor(Qt::WaitCursor);
    } else {
      window_.unsetCursor();
    }
  });
}

void GuiOperator::SendFailed(std::string_view reason) {
  // An empty reason leaves Text2 as it stands.
  if (!reason.empty()) Post([this, t = Q(reason)] { window_.SetText2(t); });
}

void GuiOperator::Outcome(const WriteResult& result) {
  QString text = Q(result.message);
  if (!result.line_lost.empty()) {
    // Beside the chip's words, which tell only that no answer came.
    text += QString::fromUtf8("\n\nシリアル・デバイスが外れました（") + Q(result.line_lost) +
            QString::fromUtf8("）。");
  }
  const QString hint = OutcomeHintText(result, watch_, writer_folder_);
  OnWindow([&] {
    // The write is over: a stop asked about now would stop nothing.
    window_.EndStopQuestion();
    window_.dialogs().MessageWithDetail(&window_, text, hint);
  });
}

}  // namespace kakikomi::app
