// kakikomi-cli ports: the listing of the serial devices (serial/port_list.h)
// as the verb prints it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "serial/port_list.h"

namespace kakikomi::cli {

using kakikomi::DeviceIsThere;
using kakikomi::ListSerialDevices;
using kakikomi::SerialDevice;
using kakikomi::SystemRoots;

// The listing as the verb prints it: one paragraph a device, then a line for
// each COMn whose device is missing.
std::string FormatSerialDevices(const std::vector<SerialDevice>& devices,
                                const std::array<std::string, 3>& com_devices);

// A short line of the devices that are there, for a message about one that
// is not: "present: /dev/ttyUSB1 (COM2), /dev/ttyACM0"; "no serial device is
// present" when there are none.
std::string PresentDevicesLine(const std::vector<SerialDevice>& devices);

}  // namespace kakikomi::cli
