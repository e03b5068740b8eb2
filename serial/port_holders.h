// Which processes hold a device open. A terminal program that takes no lock
// leaves no other trace: the only way to know it is there is to look through
// every process's open files.
#pragma once

#include <string>
#include <vector>

namespace kakikomi {

struct PortHolder {
  int pid = 0;          // the process id
  std::string command;  // the process's name (comm), or its first argument
};

// The processes other than self_pid with device open, by pid, found through
// <proc_root>/<pid>/fd. A file there counts when it is the same file as
// device (links followed), so a by-id name or a simulator's link finds the
// holders of the terminal behind it. Processes whose files may not be read
// (another user's, without privilege) are passed over, and so is the
// process on the master side of a pseudo-terminal: it is the board.
std::vector<PortHolder> FindPortHolders(const std::string& device,
                                        const std::string& proc_root = "/proc", int self_pid = -1);

// "pid 1234 (minicom)", and more joined by ", ".
inline std::string DescribeHolders(const std::vector<PortHolder>& holders) {
  std::string s;
  for (const PortHolder& h : holders) {
    if (!s.empty()) s += ", ";
    s += "pid " + std::to_string(h.pid) + " (" + h.command + ")";
  }
  return s;
}

}  // namespace kakikomi
