// Why the system refused to open a serial device to this user, from the
// device's owner, group and mode and the user's groups, in words that say
// what to change.
#pragma once

#include <cstdint>
#include <string>

namespace kakikomi::cli {

// Who may open a device, and whether this user is in its group.
struct DeviceAccess {
  bool known = false;  // the device could be looked at
  std::string owner, group;
  uint32_t mode = 0;  // the permission bits
  // The user's process is in the device's group now; the group lists the
  // user (a login after the user was added to it gets it).
  bool in_group = false;
  bool listed_in_group = false;
};

// The system's answer for device (links followed).
DeviceAccess AccessOf(const std::string& device);

// One line of advice for a device the system would not open ("permission
// denied"): the usermod advice names the device's group only when that
// group grants the access and the user is not in it; a group joined since
// the login asks for a new login; otherwise the owner and mode are named.
std::string DeniedAdvice(const std::string& device, const DeviceAccess& access);

// The permission bits as ls shows them: "rw-rw----".
std::string ModeText(uint32_t mode);

}  // namespace kakikomi::cli
