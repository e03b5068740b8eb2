/*
 * Formats a device list that has already been gathered, either as the full listing or as one line
 * for a message. The listing makes two passes, first over the devices and then over the COM
 * settings that no device in it claimed. The only thing looked up on the system is whether such a
 * setting's device exists.
 */
#include "cli/ports.h"

#include <fmt/core.h>

#include <algorithm>

namespace kakikomi::cli {

std::string FormatSerialDevices(const std::vector<SerialDevice>& devices,
                                const std::array<std::string, 3>& com_devices) {
  std::string out;
  for (const SerialDevice& d : devices) {
    out += d.device;
    for (const std::string& com : d.com_names) out += "  " + com;
    out += "\n";
    for (const std::string& link : d.by_id) out += "  by-id:    " + link + "\n";
    // Maker and product are printed only along with a USB id; without one they are dropped even
    // when set.
    if (!d.usb_id.empty()) {
      std::string usb = "  usb:      " + d.usb_id;
      if (!d.manufacturer.empty()) usb += " " + d.manufacturer;
      if (!d.product.empty()) usb += " " + d.product;
      out += usb + "\n";
    }
    if (!d.driver.empty()) out += "  driver:   " + d.driver + "\n";
    // When the holders cannot be known the line is left out, since "no process" would claim the
    // port is free.
    if (d.holders_known) {
      out += "  held by:  " +
             (d.holders.empty() ? std::string("no process") : DescribeHolders(d.holders)) + "\n";
    }
  }
  for (size_t i = 0; i < com_devices.size(); ++i) {
    const std::string com = fmt::format("COM{}", i + 1);
    // Compares by COM name, not by path, so a setting that names a link to a listed device counts
    // as shown.
    const bool shown = std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) {
      return std::find(d.com_names.begin(), d.com_names.end(), com) != d.com_names.end();
    });
    if (shown || com_devices[i].empty()) continue;
    out += DeviceIsThere(com_devices[i])
               ? fmt::format("{} stands for {}, which is not a serial device listed above\n", com,
                             com_devices[i])
               : fmt::format("{} stands for {}, which is not there\n", com, com_devices[i]);
  }
  return out;
}

std::string PresentDevicesLine(const std::vector<SerialDevice>& devices) {
  if (devices.empty()) return "no serial device is present";
  std::string s = "present: ";
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i) s += ", ";
    s += devices[i].device;
    if (!devices[i].com_names.empty()) {
      s += " (";
      for (size_t k = 0; k < devices[i].com_names.size(); ++k) {
        s += (k ? ", " : "") + devices[i].com_names[k];
      }
      s += ")";
    }
  }
  return s;
}

}  // namespace kakikomi::cli
