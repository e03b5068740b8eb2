#include "app/event_wait_port.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <climits>

#include "serial/arrival_edges.h"

namespace kakikomi::app {

// The window's event loop can only watch a descriptor for "readable", and
// a terminal stays readable while any byte waits, so a wait for more bytes
// would spin: the loop watches the port's arrival edges instead.
struct EventWaitPort::Watch {
  explicit Watch(int handle) : edges(handle) {}
  ~Watch() {
    // The notifier goes before the descriptor it watches.
    arrival.reset();
  }
  ArrivalEdges edges;
  std::unique_ptr<QSocketNotifier> arrival;
  // The count the caller took last; -1 when it has not counted since a read.
  int last_count = -1;

  void TakeEdges() const { edges.Take(); }
};

EventWaitPort::EventWaitPort(PortServices& inner) : ForwardingPort(inner) {
  limit_.setSingleShot(true);
  limit_.setTimerType(Qt::PreciseTimer);
}

EventWaitPort::~EventWaitPort() = default;

EventWaitPort::Watch* EventWaitPort::Find(int handle) {
  auto it = watches_.find(handle);
  return it == watches_.end() ? nullptr : it->second.get();
}

void EventWaitPort::Unwatch(int handle) { watches_.erase(handle); }

int EventWaitPort::Open(const std::string& device, std::string* reason) {
  const int handle = inner().Open(device, reason);
  if (handle <= 0) return handle;
  // A number the system gives out again after a close.
  Unwatch(handle);
  auto watch = std::make_unique<Watch>(handle);
  if (watch->edges.Descriptor() < 0) return handle;
  watch->arrival =
      std::make_unique<QSocketNotifier>(watch->edges.Descriptor(), QSocketNotifier::Read);
  watch->arrival->setEnabled(false);
  QSocketNotifier* arrival = watch->arrival.get();
  // Off at the first signal: a modal dialog that an event opened runs its
  // own loop inside the wait, and must not be woken over and over by an
  // edge nobody takes out until the dialog is closed.
  QObject::connect(arrival, &QSocketNotifier::activated, arrival,
                   [arrival] { arrival->setEnabled(false); });
  watches_[handle] = std::move(watch);
  return handle;
}

bool EventWaitPort::Close(int handle) {
  // The notifier goes before the descriptor it watches is given back.
  Unwatch(handle);
  return inner().Close(handle);
}

int EventWaitPort::ClearErrorsAndCount(int handle) {
  const int n = inner().ClearErrorsAndCount(handle);
  if (Watch* w = Find(handle)) w->last_count = n;
  return n;
}

int EventWaitPort::Read(int handle, uint8_t* data, int max) {
  const int n = inner().Read(handle, data, max);
  if (Watch* w = Find(handle)) w->last_count = -1;
  return n;
}

void EventWaitPort::WaitInput(int handle, int64_t max_us) {
  if (max_us <= 0) return;
  Watch* w = Find(handle);
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!w || !w->arrival || !dispatcher || in_wait_) {
    inner().WaitInput(handle, std::min(max_us, kFallbackTurnMicros));
    return;
  }
  // Edges of bytes the caller has counted already go first; a byte that
  // came after its count shows in the count below, and one that comes from
  // now on makes a fresh edge.
  // The count is the port's own (its queue holds what the system gave it),
  // not what the system still holds.
  w->TakeEdges();
  if (inner().ClearErrorsAndCount(handle) != w->last_count) return;

  in_wait_ = true;
  w->arrival->setEnabled(true);
  const int64_t ms = std::clamp<int64_t>((max_us + 999) / 1000, 1, INT_MAX);
  limit_.start(std::chrono::milliseconds(ms));
  // Blocks until the arrival, the limit or a window event is ready, and
  // runs what is ready; a close of the window lands here and the caller's
  // next turn of its events sees it.
  dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
  limit_.stop();
  // An event may have closed the port meanwhile.
  if (Watch* still = Find(handle); still && still->arrival) still->arrival->setEnabled(false);
  in_wait_ = false;
}

}  // namespace kakikomi::app
