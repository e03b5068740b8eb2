// Test doubles for the link's seams: a serial port whose line lives in
// virtual time, and an operator that answers from a script and records what
// it was shown. Library kakikomi_serial_testing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/clock.h"
#include "serial/operator.h"
#include "serial/port.h"
#include "serial/serial_link.h"

namespace kakikomi {

// A port on a VirtualClock. Bytes the test schedules with Arrive reach the
// input queue when virtual time reaches them; writes are recorded with their
// virtual times and hold the clock for their line time. The port is exclusive:
// while a handle is open (also after a failed close) every other opening fails.
class ScriptedPort : public PortServices {
 public:
  // One send as the port saw it.
  struct Sent {
    int handle = -1;
    int64_t start_us = 0;  // virtual time the bytes started out on the line
    int64_t end_us = 0;    // virtual time the last stop bit ended
    std::vector<uint8_t> bytes;
  };

  static constexpr int kAlways = -1;

  explicit ScriptedPort(VirtualClock& clock);

  // --- The script ---
  // Bytes that reach the input queue at virtual time at_us (absolute).
  void Arrive(int64_t at_us, std::vector<uint8_t> bytes);
  // Bytes that arrive after_us microseconds from now.
  void ArriveIn(int64_t after_us, std::vector<uint8_t> bytes) {
    Arrive(clock_.NowMicros() + after_us, std::move(bytes));
  }

  // The next n openings fail with reason (kAlways: every one).
  int fail_opens = 0;
  std::string open_failure_reason = "Device or resource busy";
  // When not empty, only these devices exist; others fail with "No such file
  // or directory".
  std::vector<std::string> devices;
  // Openings end with the system's queues not set up.
  bool fail_setup_queues = false;
  // The next n line settings (at an opening or on an open line) are refused
  // (kAlways: every one).
  int fail_set_states = 0;
  // The next n Close calls fail; the handle then stays open.
  int fail_closes = 0;
  // The next n writes fail; a failed write holds the clock for the write
  // limit the opening asked for, like a port that gave up.
  int fail_writes = 0;
  // What the port says of a failed write, as a termios port gives errno.
  std::string write_failure_reason = "Resource temporarily unavailable";
  // The next n reads fail.
  int fail_reads = 0;
  // The line goes away as a pulled adapter's does: until the next opening,
  // counts fail, reads give nothing, writes fail, and LineLost tells reason.
  void HangUp(std::string reason = "Input/output error") { hung_up_ = std::move(reason); }
  // The handle the next successful opening gives.
  int next_handle = 3;
  // The frame the port has until someone sets another.
  LineFrame frame{.rate = 9600};
  // Called after each successful write with the bytes sent, so a test can
  // play the other end (schedule a reply with ArriveIn).
  std::function<void(ScriptedPort&, const Sent&)> on_write;

  // --- What happened ---
  std::vector<std::string> opened_devices;   // every opening attempt, in order
  std::vector<int> opened_handles;           // handles given out
  std::vector<int> closed_handles;           // handles closed successfully
  std::vector<int> close_attempts;           // every Close call's handle
  std::vector<LineSettings> settings_asked;  // every opening's and Configure's, taken or not
  std::vector<Sent> sent;                    // successful writes
  int failed_write_count = 0;
  int64_t wait_calls = 0;     // reads that were allowed to wait
  int64_t count_queries = 0;  // BytesWaiting calls

  // Every byte of the successful writes, in order.
  std::vector<uint8_t> AllSent() const;
  // Bytes in the input queue now (arrivals due by now included).
  int Waiting();
  // Bytes scheduled for later than now.
  int Scheduled() const;
  bool IsOpen(int handle) const;
  int OpenHandleCount() const { return static_cast<int>(open_.size()); }
  VirtualClock& clock() { return clock_; }

  // --- PortServices ---
  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Configure(int handle, const LineSettings& settings, LineFrame* frame) override;
  bool Close(int handle) override;
  bool Write(int handle, const uint8_t* data, int count) override;
  // Takes what has arrived; with nothing there and wait_us > 0, moves the
  // clock to the next scheduled arrival or by wait_us, whichever is sooner
  // (not at all when the stop is requested).
  int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override;
  int BytesWaiting(int handle) override;
  bool LineLost(int handle, std::string* reason) override;
  std::string FailureReason() const override { return failure_; }

 private:
  std::optional<std::string> hung_up_;
  std::string failure_;
  static bool Take(int& counter);
  void Deliver();

  VirtualClock& clock_;
  std::multimap<int64_t, std::vector<uint8_t>> arrivals_;
  std::deque<uint8_t> input_;
  std::vector<int> open_;
  LineSettings limits_;  // the write limit of the latest opening
  int64_t line_free_ns_ = 0;
  int64_t line_free_us_ = -1;  // the clock reading the last send left
};

// A message box as the operator saw it, with the answer given.
struct ShownMessage {
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  Answer answer = Answer::Ok;
};

// A question box came and the script had no answer left.
struct UnscriptedQuestion : std::logic_error {
  using std::logic_error::logic_error;
};

// An operator that answers from a script and records everything. Base is
// Operator or an interface derived from it (a test of the write sequences
// derives from BasicScriptedOperator<WriteOperator> and adds the rest).
//
// Boxes with the OK button alone are answered Ok without taking from the
// queue; Yes/No and Abort/Retry/Ignore boxes take the next answer, and throw
// UnscriptedQuestion when none is left, so a loop that keeps asking fails the
// test instead of hanging it.
template <class Base = Operator>
class BasicScriptedOperator : public Base {
 public:
  std::deque<Answer> answers;
  std::vector<ShownMessage> messages;

  // The settings dialog: each showing records the settings it was given,
  // then runs on_settings_dialog (none: the user cancels, nothing changes).
  std::function<void(ComSettings&, int16_t& send_errors_ignored)> on_settings_dialog;
  std::vector<ComSettings> dialog_showings;

  std::vector<EndReason> ended;

  Answer Ask(Question q, std::string_view text) override {
    if (answers.empty()) throw UnscriptedQuestion("no scripted answer for: " + std::string(text));
    const Answer a = answers.front();
    answers.pop_front();
    messages.push_back({std::string(text), ButtonsOf(q), Icon::None, a});
    questions.push_back(q);
    return a;
  }
  void Tell(Notice n, std::string_view text) override {
    messages.push_back({std::string(text), Buttons::Ok, IconOf(n), Answer::Ok});
    notices.push_back(n);
  }
  std::vector<Question> questions;         // the questions asked, in order
  std::vector<std::string> send_failures;  // the reasons of failed sends, in order
  void SendFailed(std::string_view reason) override { send_failures.emplace_back(reason); }
  std::vector<Notice> notices;  // the notices shown, in order
  // Every successful opening: the device and the handle.
  std::vector<std::pair<std::string, int>> ports_opened;
  void PortOpened(std::string_view device, int handle) override {
    ports_opened.emplace_back(std::string(device), handle);
  }

  void SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) override {
    dialog_showings.push_back(settings);
    if (on_settings_dialog) on_settings_dialog(settings, send_errors_ignored);
  }

  void EndProgram(EndReason reason) override { ended.push_back(reason); }

  // The texts shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& m : messages) t.push_back(m.text);
    return t;
  }
};

using ScriptedOperator = BasicScriptedOperator<Operator>;

// The settings dialog's OK as the real one does it: the chosen values taken,
// RxCRLF and TxCRLF set to 0, the send-error flag cleared. For
// on_settings_dialog when a test picks another port.
inline void AcceptSettings(ComSettings& settings, int16_t& send_errors_ignored,
                           const ComSettings& chosen) {
  settings = chosen;
  settings.RxCRLF = 0;
  settings.TxCRLF = 0;
  send_errors_ignored = 0;
}

}  // namespace kakikomi
