#include <windows.h>
// After windows.h, which they need for their types; initguid.h makes
// devguid.h define the class GUIDs rather than only declare them, so the
// formatter must not sort them.
// clang-format off
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "serial/port_list.h"

namespace kakikomi {

namespace {

// "COM3" of "\\.\COM3", "com3" or "COM3"; empty for a name that is no COMn.
std::string ComNameOf(std::string name) {
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  if (name.size() < 4) return {};
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.compare(0, 3, "COM") != 0) return {};
  if (!std::all_of(upper.begin() + 3, upper.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return {};
  }
  return upper;
}

int NumberOf(const std::string& com) { return std::atoi(com.c_str() + 3); }

std::string Utf8(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  }
  return s;
}

// A text property of a device; empty when it has none.
std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property) {
  wchar_t buf[1024] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, reinterpret_cast<BYTE*>(buf),
                                         sizeof buf - sizeof(wchar_t), nullptr)) {
    return {};
  }
  // A multi-string (the hardware ids) is taken up to its first string.
  return buf;
}

std::string Hex4After(const std::wstring& text, const std::wstring& key) {
  const std::size_t at = text.find(key);
  if (at == std::wstring::npos || at + key.size() + 4 > text.size()) return {};
  std::string s;
  for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
    s += static_cast<char>(std::tolower(static_cast<int>(text[i])));
  }
  return s;
}

struct PortFacts {
  std::string friendly, manufacturer, driver, usb_id;
};

// What the device manager's ports class tells, by COMn.
std::map<std::string, PortFacts> DeviceManagerPorts() {
  std::map<std::string, PortFacts> facts;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return facts;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t port[64] = {};
    DWORD size = sizeof port - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string com = ComNameOf(Utf8(port));
    if (com.empty()) continue;
    PortFacts f;
    f.friendly = Utf8(Property(set, &info, SPDRP_FRIENDLYNAME));
    f.manufacturer = Utf8(Property(set, &info, SPDRP_MFG));
    f.driver = Utf8(Property(set, &info, SPDRP_SERVICE));
    const std::wstring hardware = Property(set, &info, SPDRP_HARDWAREID);
    const std::string vid = Hex4After(hardware, L"VID_");
    const std::string pid = Hex4After(hardware, L"PID_");
    if (!vid.empty() && !pid.empty()) f.usb_id = vid + ":" + pid;
    facts[com] = f;
  }
  SetupDiDestroyDeviceInfoList(set);
  return facts;
}

// Every COMn among the DOS device names.
std::vector<std::string> DosComNames() {
  std::vector<char> buf(65536);
  for (;;) {
    const DWORD n = QueryDosDeviceA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n != 0) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() > (16u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  std::vector<std::string> names;
  for (const char* p = buf.data(); *p; p += std::strlen(p) + 1) {
    const std::string com = ComNameOf(p);
    if (!com.empty()) names.push_back(com);
  }
  return names;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const SystemRoots&,
                                            const std::array<std::string, 3>& com_devices, int) {
  std::vector<std::string> names = DosComNames();
  const std::map<std::string, PortFacts> facts = DeviceManagerPorts();
  // A port the device manager knows but the DOS names do not (a driver
  // that makes its name late) still counts.
  for (const auto& [com, f] : facts) {
    if (std::find(names.begin(), names.end(), com) == names.end()) names.push_back(com);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NumberOf(a) < NumberOf(b); });
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::vector<SerialDevice> devices;
  for (const std::string& com : names) {
    SerialDevice d;
    d.device = com;
    d.holders_known = false;
    if (const auto it = facts.find(com); it != facts.end()) {
      d.product = it->second.friendly;
      d.manufacturer = it->second.manufacturer;
      d.driver = it->second.driver;
      d.usb_id = it->second.usb_id;
    }
    for (size_t i = 0; i < com_devices.size(); ++i) {
      if (ComNameOf(com_devices[i]) == com) d.com_names.push_back(fmt::format("COM{}", i + 1));
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

bool DeviceIsThere(const std::string& device) {
  const std::string com = ComNameOf(device);
  char target[1024];
  if (!com.empty()) return QueryDosDeviceA(com.c_str(), target, sizeof target) != 0;
  return GetFileAttributesA(device.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kakikomi
