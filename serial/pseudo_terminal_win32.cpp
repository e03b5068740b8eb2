#include "serial/pseudo_terminal.h"

namespace kakikomi {

// A COM port says nothing of what lies behind it; DeviceIsSimulated goes
// by the ports the environment names instead.
bool IsPseudoTerminal(const std::string&) { return false; }

}  // namespace kakikomi
