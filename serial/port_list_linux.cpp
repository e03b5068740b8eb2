#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "serial/port_list.h"

namespace kakikomi {

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsSerialName(const std::string& name) {
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    const std::string p = prefix;
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(p.size()), name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

// The 8250 driver makes ttyS0..ttyS31 whether or not a UART answers at each;
// "type" is the UART's kind, 0 where there is none.
bool HasUart(const fs::path& tty) {
  const std::string type = FirstLine(tty / "type");
  return !type.empty() && type != "0";
}

// Natural order, so ttyS2 comes before ttyS10.
bool NameBefore(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    const size_t digits = s.find_first_of("0123456789");
    return std::pair(s.substr(0, digits),
                     digits == std::string::npos ? 0L : std::stol(s.substr(digits)));
  };
  return split(a) < split(b);
}

void ReadUsb(const fs::path& tty, const fs::path& sys_root, SerialDevice* d) {
  std::error_code ec;
  const fs::path device_link = tty / "device";
  if (!fs::exists(device_link, ec)) return;
  if (fs::is_symlink(device_link / "driver", ec)) {
    d->driver = fs::read_symlink(device_link / "driver", ec).filename().string();
  }
  // The USB device is the nearest folder up from the port's that has a
  // vendor id: two up for a USB-serial converter's port, one up for an ACM
  // interface.
  fs::path at = fs::canonical(device_link, ec);
  const fs::path top = fs::canonical(sys_root, ec);
  for (int up = 0; !ec && up < 6 && at.has_parent_path() && at != top; ++up) {
    if (fs::exists(at / "idVendor", ec)) {
      d->usb_id = FirstLine(at / "idVendor") + ":" + FirstLine(at / "idProduct");
      d->manufacturer = FirstLine(at / "manufacturer");
      d->product = FirstLine(at / "product");
      return;
    }
    at = at.parent_path();
  }
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots,
                                            const std::array<std::string, 3>& com_devices,
                                            int self_pid) {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path class_tty = fs::path(roots.sys) / "class" / "tty";
  for (const fs::directory_entry& e : fs::directory_iterator(class_tty, ec)) {
    const std::string name = e.path().filename().string();
    if (!IsSerialName(name)) continue;
    if (name.starts_with("ttyS") && !HasUart(e.path())) continue;
    if (!fs::exists(fs::path(roots.dev) / name, ec)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NameBefore);

  std::vector<fs::path> by_id;
  for (const fs::directory_entry& e :
       fs::directory_iterator(fs::path(roots.dev) / "serial" / "by-id", ec)) {
    by_id.push_back(e.path());
  }
  std::sort(by_id.begin(), by_id.end());

  std::vector<SerialDevice> devices;
  for (const std::string& name : names) {
    SerialDevice d;
    const fs::path node = fs::path(roots.dev) / name;
    d.device = node.string();
    for (const fs::path& link : by_id) {
      if (SameFile(link, node)) d.by_id.push_back(link.string());
    }
    ReadUsb(class_tty / name, roots.sys, &d);
    for (size_t i = 0; i < com_devices.size(); ++i) {
      if (!com_devices[i].empty() && SameFile(com_devices[i], node)) {
        d.com_names.push_back(fmt::format("COM{}", i + 1));
      }
    }
    d.holders = FindPortHolders(d.device, roots.proc, self_pid);
    devices.push_back(std::move(d));
  }
  return devices;
}

bool DeviceIsThere(const std::string& device) {
  std::error_code ec;
  return fs::exists(device, ec);
}

}  // namespace kakikomi
