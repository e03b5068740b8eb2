/*
 * Turns a device's ownership facts into words: the mode bits as text, and one line of advice
 * chosen by what the group may do and whether the user is in it.
 */
#include <fmt/core.h>

#include "cli/port_access.h"

namespace kakikomi::cli {

// Takes three bits at a time, owner first, then group, then others: 0640 gives 6, 4 and 0, so
// "rw-r-----". Bits above the lowest nine are ignored.
std::string ModeText(uint32_t mode) {
  std::string text;
  for (int shift = 6; shift >= 0; shift -= 3) {
    text += (mode >> shift & 4) ? 'r' : '-';
    text += (mode >> shift & 2) ? 'w' : '-';
    text += (mode >> shift & 1) ? 'x' : '-';
  }
  return text;
}

std::string DeniedAdvice(const std::string& device, const DeviceAccess& a) {
  if (!a.known) {
    return fmt::format("the system would not let this user open {}: check who may open it", device);
  }
  // Both read and write must be granted to the group: 0640 masks to 040 and fails, since joining
  // that group would not be enough to write.
  const bool group_may = (a.mode & 060) == 060;
  const std::string who = fmt::format("{} belongs to {}, group {}, mode {}", device, a.owner,
                                      a.group, ModeText(a.mode));
  if (group_may && !a.in_group && a.listed_in_group) {
    return fmt::format(
        "{}: you were added to the group {} after this login; log in again (or run "
        "'newgrp {}')",
        who, a.group, a.group);
  }
  if (group_may && !a.in_group) {
    return fmt::format(
        "serial devices belong to the group {}: add yourself with 'sudo usermod -aG {} $USER' "
        "and log in again",
        a.group, a.group);
  }
  if (!group_may) {
    return fmt::format(
        "{}: its group may not read and write it; give it mode rw-rw---- (a udev rule), or "
        "write as {}",
        who, a.owner);
  }
  // Reached only when the group may read and write and the process is in it, so the mode bits give
  // no reason for the refusal.
  return fmt::format(
      "{}: you are in its group, yet the system refused it (an access list or a "
      "security module?)",
      who);
}

}  // namespace kakikomi::cli
