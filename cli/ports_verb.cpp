// kakikomi-cli ports: lists the serial devices, which COMn each stands for,
// and who holds it.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/ports.h"
#include "cli/verb_args.h"
#include "cli/verbs.h"
#include "cmdline/command_line.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "settings/settings.h"

namespace kakikomi::cli {

namespace {

const char kDescription[] =
    "Lists the serial devices present (/dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS*\n"
    "that have a UART), each with its /dev/serial/by-id name, USB vendor:product,\n"
    "maker and product, kernel driver, the COMn of the port settings ([COM] in\n"
    "Mon0.ini, or its defaults) that stands for it, and the processes that hold it\n"
    "open.";

const char kFooter[] = "exit status: 0 listed (also when none is present), 64 bad usage.";

}  // namespace

// Index 0 is COM1 and index 2 is COM3, the order the listing and its formatting both receive.
std::array<std::string, 3> ComDevices(const Settings& settings) {
  std::array<std::string, 3> devices;
  for (int i = 0; i < 3; ++i) devices[static_cast<size_t>(i)] = ComDeviceName(settings, i);
  return devices;
}

int RunPorts(std::vector<std::string> args, std::string dir) {
  CLI::App verb(kDescription, "kakikomi-cli ports");
  cmdline::SetUp(verb, "kakikomi-cli", true);
  verb.footer(kFooter);
  // A status here means the run ends at once, with the help or the reason already printed.
  // Otherwise dir now holds the --dir given on either side of the verb.
  if (const std::optional<int> status = ParseVerbArgs(verb, args, &dir)) return *status;
  // Only read: a folder that cannot be made leaves the defaults.
  std::string folder_error;
  // An empty dir is passed as nullopt, so that no --dir is told apart from a folder that was
  // named. folder_error is filled for the call's sake and not reported, as the listing can go on
  // without the folder.
  const std::string folder =
      ProgramFolder(dir.empty() ? std::nullopt : std::optional<std::string>(dir), &folder_error);
  const Settings settings(IniPathFor(folder));
  const std::array<std::string, 3> com = ComDevices(settings);
  const std::vector<SerialDevice> devices = ListSerialDevices(SystemRoots{}, com);
  // Goes to stderr, so a script reading stdout does not take it for a device. The next line still
  // runs, because a COMn whose device is missing gets its line even when the list is empty.
  if (devices.empty()) std::fputs("no serial device is present\n", stderr);
  std::fputs(FormatSerialDevices(devices, com).c_str(), stdout);
  return kExitOk;
}

}  // namespace kakikomi::cli
