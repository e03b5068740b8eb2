// What the command line answers when a write asks. Nobody sits at the
// questions, so each gets the answer that lets the run end on its own: No to
// taking a port over, Abort to a failed send, the clock of --clock or the
// stored one, and an end with the port's reason where the window would show
// its serial settings dialog. It tells nothing itself: the reporters say
// what was answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/outcome_hints.h"
#include "cli/write_options.h"
#include "flashwrite/write_operator.h"
#include "serial/operator.h"
#include "settings/settings_snapshot.h"

namespace kakikomi::cli {

// The 3069F's clock as answered: the hundredths of a MHz and where it came
// from. The question offers the clock the write takes (the one given, else
// the stored one), so the answer is always Yes.
struct ClockAnswer {
  int32_t clock = 0;
  ClockSource from = ClockSource::Stored;
};

// The port that would not open, for the lines that end the run.
struct UnopenedPort {
  std::string device;  // empty when the port index names none
  std::string reason;  // the system's words; empty when it gave none
  OpenFailure failure = OpenFailure::Other;
  // For a device that is not there: the serial devices that are.
  std::string present;
  // One line of what to do about it; empty when there is nothing to say.
  std::string hint;
};

// Where the clock of a write with these options comes from.
ClockSource ClockSourceOf(const WriteOptions& o, const SettingsSnapshot& settings);

class WriteAnswers {
 public:
  // settings: what the window stored; written only with --save.
  WriteAnswers(const WriteOptions& o, const SettingsSnapshot& settings)
      : opt_(o), settings_(settings), clock_from_(ClockSourceOf(o, settings)) {}

  static Answer To(Question q) {
    // Nobody can take over a port here, nor send again.
    return q == Question::SendFailed ? Answer::Abort : Answer::No;
  }

  // The clock given with --clock (checked before the write began), else the
  // stored one.
  ClockAnswer Clock(const ClockQuestion& q) const;
  // Where the 3069F's clock comes from.
  ClockSource clock_source() const { return clock_from_; }

  void OpenFailed(std::string_view device, std::string_view reason);
  // With --save the handle is stored as the window stores it, and the port
  // given with --port, once it has opened, as the one the next write opens.
  void PortOpened(std::string_view device, int handle);

  // Where the window shows its serial settings dialog nobody can pick
  // another port: what the run ends with, then the end itself.
  UnopenedPort Unopened() const;
  [[noreturn]] void EndAtSettingsDialog(Operator& op);

  // What the last opening tried, for the end's lines.
  const std::string& open_device() const { return device_; }
  const std::string& open_reason() const { return reason_; }
  // The run ended at the settings dialog, its port's failure told there.
  bool ended_at_dialog() const { return ended_at_dialog_; }

 private:
  const WriteOptions& opt_;
  const SettingsSnapshot& settings_;
  ClockSource clock_from_;
  std::string device_, reason_;
  bool ended_at_dialog_ = false;
};

}  // namespace kakikomi::cli
