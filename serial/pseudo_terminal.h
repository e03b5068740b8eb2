// Whether a serial device leads to a simulated board: kakikomi-sim's boards
// are reached through a pseudo-terminal, and the stand-in writer programs
// that ship with it may only be downloaded to them.
#pragma once

#include <string>

namespace kakikomi {

// POSIX: the device (after its symbolic links) is the slave side of a
// pseudo-terminal, which no serial adapter is. Windows: false, a COM port
// does not tell what is behind it.
bool IsPseudoTerminal(const std::string& device);

// The environment variable that names the ports leading to simulated boards
// where the system cannot tell (Windows, where a kakikomi-sim board is
// reached through a COM port that Wine maps to a pseudo-terminal): names
// separated by blanks or commas, compared without regard to case.
inline constexpr const char* kSimulatedPortsVariable = "KAKIKOMI_SIMULATED_PORTS";

// The device is named in kSimulatedPortsVariable.
bool NamedAsSimulated(const std::string& device);

// The device leads to a simulated board: a pseudo-terminal, or a port the
// environment names so.
inline bool DeviceIsSimulated(const std::string& device) {
  return IsPseudoTerminal(device) || NamedAsSimulated(device);
}

}  // namespace kakikomi
