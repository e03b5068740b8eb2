/*
 * Answers what a write asks as it runs: the clock to use, what to do when the port opens or fails
 * to open, and how to end. OpenFailed and PortOpened leave the device and reason in members, which
 * Unopened later turns into a hint and EndAtSettingsDialog passes on as the reason for ending.
 */
#include "cli/write_answers.h"

#include "cli/port_access.h"
#include "cli/ports.h"
#include "cli/verbs.h"
#include "cli/write_save.h"
#include "flashwrite/values.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::cli {

ClockSource ClockSourceOf(const WriteOptions& o, const SettingsSnapshot& settings) {
  if (o.clock) return ClockSource::Given;
  return settings.ReadIniString("CPU", "Clk69") == "???" ? ClockSource::Assumed
                                                         : ClockSource::Stored;
}

ClockAnswer WriteAnswers::Clock(const ClockQuestion& q) const {
  return {.clock = q.stored, .from = clock_from_};
}

void WriteAnswers::OpenFailed(std::string_view device, std::string_view reason) {
  device_ = std::string(device);
  reason_ = std::string(reason);
}

void WriteAnswers::PortOpened(std::string_view device, int handle) {
  device_ = std::string(device);
  // Drops the reason of an earlier failed open, so it is not reported against a port that did
  // open.
  reason_.clear();
  if (!opt_.save) return;
  // The port's name is passed on only when exactly one was given; with none or several an empty
  // string goes instead.
  StorePort(settings_, handle, opt_.ports.size() == 1 ? opt_.ports.front() : std::string(),
            std::string(device));
}

// Call it after OpenFailed, since the failure is classed from the reason_ stored there. A failure
// of kind Other leaves hint and present empty.
UnopenedPort WriteAnswers::Unopened() const {
  UnopenedPort u{.device = device_,
                 .reason = reason_,
                 .failure = OpenFailureOf(reason_),
                 .present = {},
                 .hint = {}};
  switch (u.failure) {
    case OpenFailure::Denied:
      u.hint = DeniedAdvice(device_, AccessOf(device_));
      break;
    case OpenFailure::Missing:
      u.hint =
          "is the board connected? name another device with --port, or under COM1..COM3 in "
          "section [COM] of Mon0.ini";
      // Only a missing device gets the list of those present, taken afresh at this moment.
      u.present = PresentDevicesLine(ListSerialDevices(SystemRoots{}, ComDeviceNames(settings_)));
      break;
    case OpenFailure::Busy:
      u.hint = "another program holds the port; close it first";
      break;
    case OpenFailure::Other:
      break;
  }
  return u;
}

void WriteAnswers::EndAtSettingsDialog(Operator& op) {
  ended_at_dialog_ = true;
  EndProgramNow(op, EndReason::PortOpenFailed, reason_);
}

}  // namespace kakikomi::cli
