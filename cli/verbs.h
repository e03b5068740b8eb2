#pragma once

#include <array>
#include <string>
#include <vector>

namespace kakikomi {
class Clock;
class PortServices;
class Settings;
}  // namespace kakikomi

namespace kakikomi::cli {

// Exit statuses of kakikomi-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitDataErr = 65;
inline constexpr int kExitUnavailable = 69;
inline constexpr int kExitSoftware = 70;
// Written, but the check the command line asked for could not run.
inline constexpr int kExitNotVerified = 81;

// args[0] is the verb's name and the rest follows it on the command line; dir
// is the program folder option --dir given before the verb (empty when
// absent). The verb reads a --dir after its name too.
int RunImage(std::vector<std::string> args, std::string dir);
// write and erase share one run: args[0] tells which.
int RunWrite(std::vector<std::string> args, std::string dir);
int RunPorts(std::vector<std::string> args, std::string dir);
// write on a port and clock of the caller's instead of the system's (an
// in-process simulated board).
int RunWriteOn(std::vector<std::string> args, std::string dir, PortServices& port, Clock& clock);
// write with the ports, clocks and the wait between rounds of the caller's
// (several in-process boards).
struct BoardSeams;
int RunWriteWith(std::vector<std::string> args, std::string dir, const BoardSeams& seams);

// The devices COM1..COM3 stand for under settings.
std::array<std::string, 3> ComDevices(const Settings& settings);

}  // namespace kakikomi::cli
