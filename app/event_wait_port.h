// A serial port whose waits sleep in the window's event loop: a wait ends
// when input arrives, when a window event is ready, or when its time is up,
// and in between the thread sleeps with no timed wake-ups at all.
#pragma once

#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "serial/forwarding_port.h"

class QSocketNotifier;

namespace kakikomi::app {

// Wraps the system's port. Every call but WaitInput goes straight to it. A
// handle that cannot be watched (not a descriptor, as on Windows, or the
// system refuses) waits in the inner port instead, a millisecond at a time
// so the window's events still run.
//
// Build it after the QApplication: it lives on the event loop of the thread
// that builds it, and only that thread may use it.
class EventWaitPort final : public ForwardingPort {
 public:
  explicit EventWaitPort(PortServices& inner);
  ~EventWaitPort() override;
  EventWaitPort(const EventWaitPort&) = delete;
  EventWaitPort& operator=(const EventWaitPort&) = delete;

  int Open(const std::string& device, std::string* reason) override;
  bool Close(int handle) override;
  int ClearErrorsAndCount(int handle) override;
  int Read(int handle, uint8_t* data, int max) override;
  // Runs the window's events while it waits: whatever is ready runs, and
  // the wait returns after that (the caller then looks at its count, its
  // clock and the window again). Returns at once when the bytes waiting
  // differ from the latest count the caller took.
  void WaitInput(int handle, int64_t max_us) override;

  // The longest a wait on a handle that cannot be watched blocks at once.
  static constexpr int64_t kFallbackTurnMicros = 1000;

 private:
  struct Watch;
  Watch* Find(int handle);
  void Unwatch(int handle);

  std::map<int, std::unique_ptr<Watch>> watches_;
  QTimer limit_;
  bool in_wait_ = false;
};

}  // namespace kakikomi::app
