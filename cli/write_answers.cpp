/*
 * Holds the command line's answers for a write and remembers how the last opening of the port
 * went, so that a failed one can be explained when the run ends.
 */
#include "cli/write_answers.h"

#include "cli/ports.h"
#include "cli/verbs.h"
#include "flashwrite/values.h"
#include "settings/stored_choices.h"

namespace kakikomi::cli {

ClockAnswer WriteAnswers::Clock(const ClockQuestion& q) const {
  const bool given = opt_.clock.has_value();
  return {.clock = given ? ParseClockEntry(*opt_.clock) : q.stored, .given = given};
}

// Stores nothing when the clock came from the settings, even with --save.
void WriteAnswers::ClockTaken(const ClockAnswer& a) {
  if (a.given && opt_.save) StoreClock69(settings_, a.clock);
}

void WriteAnswers::OpenFailed(std::string_view device, std::string_view reason) {
  device_ = std::string(device);
  reason_ = std::string(reason);
}

void WriteAnswers::PortOpened(std::string_view device, int handle) {
  device_ = std::string(device);
  // Drops the reason of an earlier failed try, which would otherwise still be told.
  reason_.clear();
  if (opt_.save) StoreComHandle(settings_, handle);
}

UnopenedPort WriteAnswers::Unopened() const {
  UnopenedPort u{
      .device = device_, .reason = reason_, .failure = OpenFailureOf(reason_), .present = {}};
  // The devices are looked up just for a missing port, where they help to pick another.
  if (u.failure == OpenFailure::Missing) {
    u.present = PresentDevicesLine(ListSerialDevices(SystemRoots{}, ComDevices(settings_)));
  }
  return u;
}

void WriteAnswers::EndAtSettingsDialog(Operator& op) {
  // Set first, because EndProgramNow does not come back.
  ended_at_dialog_ = true;
  EndProgramNow(op, EndReason::PortOpenFailed, reason_);
}

}  // namespace kakikomi::cli
