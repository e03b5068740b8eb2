/*
 * Only the atomic flag carries the stop here; fd_ stays -1.
 */
#include "serial/stop_signal.h"

namespace kakikomi {

StopSignal::StopSignal() = default;
StopSignal::~StopSignal() = default;

void StopSignal::Request() { requested_.store(true, std::memory_order_release); }

}  // namespace kakikomi
