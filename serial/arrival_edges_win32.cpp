#include "serial/arrival_edges.h"

namespace kakikomi {

// Not on Windows: a COM port's handle is no descriptor an event loop can
// watch, so Descriptor() stays -1 and the waits block in the port.
ArrivalEdges::ArrivalEdges(int /*port_handle*/) {}

ArrivalEdges::~ArrivalEdges() = default;

void ArrivalEdges::Take() const {}

}  // namespace kakikomi
