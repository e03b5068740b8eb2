#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "serial/port_holders.h"

namespace kakikomi {

namespace {

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

std::string CommandOf(const std::string& pid_dir) {
  std::ifstream comm(pid_dir + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  std::ifstream cmdline(pid_dir + "/cmdline", std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  return args.substr(0, args.find('\0'));
}

// The number of the pseudo-terminal whose master fd_info describes, from
// its "tty-index:" line; -1 for any other file.
long PtyIndexOf(const std::string& fd_info) {
  std::ifstream in(fd_info);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("tty-index:", 0) == 0) return std::atol(line.c_str() + 10);
  }
  return -1;
}

// Whether the process holds target; a process that holds the master of the
// pseudo-terminal target is (pty_index) does not count: it is the far end
// of the line, such as a simulated board, not a rival for the port.
bool HoldsFile(const std::string& pid_dir, const struct stat& target, long pty_index) {
  const std::string fd_dir = pid_dir + "/fd";
  DIR* fds = ::opendir(fd_dir.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  bool far_end = false;
  while (const dirent* e = ::readdir(fds)) {
    if (!AllDigits(e->d_name)) continue;
    struct stat st {};
    if (::stat((fd_dir + "/" + e->d_name).c_str(), &st) != 0) continue;
    // The same node, or another node of the same character device.
    if ((st.st_dev == target.st_dev && st.st_ino == target.st_ino) ||
        (S_ISCHR(target.st_mode) && S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev)) {
      found = true;
    }
    if (pty_index >= 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2 &&
        PtyIndexOf(pid_dir + "/fdinfo/" + e->d_name) == pty_index) {
      far_end = true;
    }
  }
  ::closedir(fds);
  return found && !far_end;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& device, const std::string& proc_root,
                                        int self_pid) {
  std::vector<PortHolder> holders;
  struct stat target {};
  if (::stat(device.c_str(), &target) != 0) return holders;
  if (self_pid < 0) self_pid = static_cast<int>(::getpid());
  // Unix 98 pseudo-terminal slaves have majors 136 to 143.
  const long pty_index =
      S_ISCHR(target.st_mode) && major(target.st_rdev) >= 136 && major(target.st_rdev) <= 143
          ? static_cast<long>((major(target.st_rdev) - 136) * 256 + minor(target.st_rdev))
          : -1;
  DIR* proc = ::opendir(proc_root.c_str());
  if (proc == nullptr) return holders;
  while (const dirent* e = ::readdir(proc)) {
    if (!AllDigits(e->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid == self_pid) continue;
    const std::string pid_dir = proc_root + "/" + e->d_name;
    if (HoldsFile(pid_dir, target, pty_index)) holders.push_back({pid, CommandOf(pid_dir)});
  }
  ::closedir(proc);
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

}  // namespace kakikomi
