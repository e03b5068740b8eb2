// The system's asks to end the program, as one notice: SIGTERM, SIGINT and
// SIGHUP on POSIX; Ctrl-C, Ctrl-Break and the console's close, log-off and
// shut-down on Windows (a window's close box is the toolkit's own).
#pragma once

#include <functional>

namespace kakikomi {

class TerminationNotice {
 public:
  // From now on each ask runs notify, on a thread of the notice's own and
  // never inside a signal handler, so notify may hand the ask to the event
  // loop but must not touch windows itself. One notice at a time. notify is
  // given the signal (SIGTERM, SIGINT, SIGHUP); on Windows Ctrl-C gives
  // SIGINT and every other console event SIGTERM.
  explicit TerminationNotice(std::function<void(int signal)> notify);
  // No notify runs once this returns; an ask that comes later goes
  // unanswered, as the program is on its way out by then.
  ~TerminationNotice();
  TerminationNotice(const TerminationNotice&) = delete;
  TerminationNotice& operator=(const TerminationNotice&) = delete;

  // False when the asks could not be watched; the system's own handling of
  // them stays.
  bool Watching() const { return watching_; }

 private:
  bool watching_ = false;
};

}  // namespace kakikomi
