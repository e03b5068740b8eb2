/*
 * Looks up a device's owner, group and mode with stat, then asks two separate questions about the
 * user: which groups the running process holds, and which ones the user database lists. The two
 * differ after a usermod until the next login, and the advice depends on that difference.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/port_access.h"

namespace kakikomi::cli {

namespace {

// Falls back to the number when the uid has no entry or the lookup fails, so the owner is still
// named.
std::string UserName(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  group gr{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return gr.gr_name;
  return std::to_string(gid);
}

// The groups the user database gives this user, the ones a new login gets.
bool ListedIn(gid_t gid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A negative result means the array was too small, and count then holds the number needed: with
  // 70 groups the first call fails on 64 and the second runs with 70.
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool InGroupNow(gid_t gid) {
  // The effective group is tested on its own because POSIX leaves it open whether getgroups
  // includes it.
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

DeviceAccess AccessOf(const std::string& device) {
  DeviceAccess a;
  struct stat st {};
  // stat follows links, so a by-id name gives the device's own owner and mode. On failure known
  // stays false and the other fields keep their defaults.
  if (::stat(device.c_str(), &st) != 0) return a;
  a.known = true;
  a.owner = UserName(st.st_uid);
  a.group = GroupName(st.st_gid);
  a.mode = st.st_mode & 0777;
  a.in_group = InGroupNow(st.st_gid);
  a.listed_in_group = ListedIn(st.st_gid);
  return a;
}

}  // namespace kakikomi::cli
