// What the link and write logic needs of the person at the keyboard (or of a
// script, or a test): its questions and notices by what they mean, with the
// words a window shows for them; the serial settings dialog; letting pending
// window events run; and ending the program.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kakikomi {

struct ComSettings;

enum class Buttons { Ok, YesNo, AbortRetryIgnore };
enum class Icon { None, Exclamation };
enum class Answer { Ok, Yes, No, Abort, Retry, Ignore };

// The questions the core asks, each with its own answers.
enum class Question {
  ForceOpen,     // the port cannot be opened: take it over (Yes) or pick another (No)
  SendFailed,    // a send failed: Abort, Retry or Ignore
  ClockCorrect,  // the 3069F's stored clock: Yes keeps it, No asks for another
};
// What the system's reason for a port that would not open comes to, so each
// front end can say in its own words what the user can do about it.
enum class OpenFailure {
  Denied,   // the user may not open the device (not in its group)
  Missing,  // no such device: the adapter is not plugged in, or another name
  Busy,     // another program holds it
  Other,
};
// The system's port tells it from the words it gave (posix_port.cpp,
// win_port.cpp).
OpenFailure OpenFailureOf(std::string_view reason);

Buttons ButtonsOf(Question q);

// The notices the core shows with an OK button.
enum class Notice {
  AlreadyOpen,      // the port is open already
  PortOpenFailed,   // the write cannot open the port: the program ends
  PortSetupFailed,  // the port's queues could not be set up: the program ends
  PortCloseFailed,  // closing the port failed
  ClockRange,       // the clock entered is outside 10 to 25 MHz
  FlashFileFailed,  // the user's flash file could not be loaded: the program ends
};
Icon IconOf(Notice n);

// Why the program ends at once.
enum class EndReason {
  PortOpenFailed,   // the port could not be opened
  PortSetupFailed,  // the queues could not be set up
  SendAborted,      // Abort after a failed send
  FlashFileFailed,  // loading the user's flash file failed
  Stopped,          // the write's stop was asked for (End, the close box, a signal)
};

// Thrown by the core after Operator::EndProgram returns: the front end that
// started the work catches it and ends the program its own way. A test can
// watch it happen.
struct ProgramEnded : std::runtime_error {
  explicit ProgramEnded(EndReason r, std::string detail = {})
      : std::runtime_error(detail.empty() ? "program ended" : detail), reason(r) {}
  EndReason reason;
};

class Operator {
 public:
  virtual ~Operator() = default;

  // A question; waits for the answer, one of ButtonsOf(q). text is what a
  // window shows for it (UTF-8).
  virtual Answer Ask(Question q, std::string_view text) = 0;
  // A notice with an OK button; waits until it is taken in.
  virtual void Tell(Notice n, std::string_view text) = 0;

  // Opening the port failed: the device tried (empty when the port index
  // names none) and the system's reason. The force question follows.
  virtual void OpenFailed(std::string_view device, std::string_view reason) {
    (void)device, (void)reason;
  }

  // The port opened: the device and the handle the system gave. A front
  // end that keeps the handle in its settings stores it here.
  virtual void PortOpened(std::string_view device, int handle) { (void)device, (void)handle; }

  // A send failed, with the system's reason (empty when the port gave
  // none). The SendFailed question follows.
  virtual void SendFailed(std::string_view reason) { (void)reason; }

  // The serial settings dialog, modal: it works on the settings in memory
  // and clears send_errors_ignored on an accepted OK. A front end that has
  // nobody to ask may end the program here (by throwing ProgramEnded).
  virtual void SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) = 0;
  // The same dialog where the front end also lets the user choose the
  // devices COM1..COM3 stand for: the next attempt opens what it leaves in
  // devices.
  virtual void SerialSettingsDialogWithDevices(ComSettings& settings, int16_t& send_errors_ignored,
                                               std::array<std::string, 3>& devices) {
    (void)devices;
    SerialSettingsDialog(settings, send_errors_ignored);
  }

  // The program ends at once: called before the core throws ProgramEnded, so
  // a front end may exit right here. Returning is allowed.
  virtual void EndProgram(EndReason reason) { (void)reason; }
};

// Calls op.EndProgram, then throws ProgramEnded.
[[noreturn]] void EndProgramNow(Operator& op, EndReason reason, std::string detail = {});

}  // namespace kakikomi
