// The serial devices that are there, so a user can tell which adapter is
// which COMn. On Linux they are told from sysfs, /dev and /proc
// (port_list_linux.cpp), on Windows from the DOS device names and the ports
// class of the device manager (port_list_win32.cpp).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "serial/port_holders.h"

namespace kakikomi {

// Where the system's trees are; a test lays out its own.
struct SystemRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
  std::string proc = "/proc";
};

struct SerialDevice {
  std::string device;              // <dev>/ttyUSB0
  std::vector<std::string> by_id;  // <dev>/serial/by-id/... links to it
  std::string usb_id;              // "0403:6001"; empty for a device not on USB
  std::string manufacturer, product;
  std::string driver;                  // the kernel driver, "ftdi_sio"
  std::vector<std::string> com_names;  // "COM1", when the port settings name it
  std::vector<PortHolder> holders;
  // Windows tells no program which other program holds a port.
  bool holders_known = true;
};

// Linux: every ttyUSB*, ttyACM* and ttyS* of <sys>/class/tty that has its
// node in <dev>, by name; of the ttyS* only those with a UART behind them
// (the kernel makes a ttyS for every slot the 8250 driver reserves).
// Windows: every COMn the system names, by number, with the device
// manager's friendly name, maker, driver and USB ids where it has them; the
// roots are not used there. com_devices are the devices COM1..COM3 stand
// for; holders exclude self_pid.
std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots,
                                            const std::array<std::string, 3>& com_devices,
                                            int self_pid = -1);

// Whether a device of that name is there at all.
bool DeviceIsThere(const std::string& device);

}  // namespace kakikomi
