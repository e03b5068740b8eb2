// Start-up of the desktop program, apart from the window itself and from
// any toolkit, so that each step can be run by a test: the command line,
// the single instance, the settings file's check, the folders, the paths.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/chips.h"

namespace kakikomi {
class Settings;
class SingleInstance;
}  // namespace kakikomi

namespace kakikomi::window {

class Dialogs;

struct ProgramOptions {
  std::optional<std::string> dir;
  std::optional<Chip> simulate;
  // A file to show in Text1 instead of the last write's, as the desktop's
  // "open with" gives it; made absolute before start-up changes directory.
  std::optional<std::string> file;
  // For --help and --version: what to print before ending without a window;
  // empty when the window is to open.
  std::string print;
};

// Reads --dir FOLDER, --simulate CHIP, FILE, --help and --version from the
// arguments Qt has left (args[0] is the program); false with a reason on
// anything else.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error);

// path made absolute against the current folder, with its "." parts left
// out. A ".." goes back over the part before it only when that part is no
// symbolic link: dir/link/../x names the folder link points into, not dir.
// A path that is empty, or "???" (no file stored), is given back as it is.
std::string AbsolutePathOf(const std::string& path);

// Stores the devices COM1..COM3 stand for under [COM] (keys COM1..COM3),
// each only where it differs from what the settings give now, so that the
// system's defaults stay defaults.
void StoreComDevices(Settings& settings, const std::array<std::string, 3>& devices);

// The highest rate the window's fast writes pick by themselves: [Write]
// MaxRate, a rate in bit/s; kDefaultMaxRate when absent or not a rate.
uint32_t StoredMaxRate(const Settings& settings);

// The generated help, to go with a reason of bad usage.
std::string ProgramUsage();

// The first steps of start-up: refuses a second copy for the folder (its
// message shown), says so when it cannot tell whether one runs, and makes
// the folder the current directory. False when the
// program is to end without a window.
bool BeginStartUp(const std::string& program_folder, const SingleInstance& lock, Dialogs& dialogs);

// Whether the settings file at ini_path can be read (or is absent): false
// after a box that names it, says why and what to do, the reason also on
// stderr. The program ends then, before any port is opened: its reads would
// give the defaults and the write would go to the default port.
bool SettingsReadable(const std::string& ini_path, Dialogs& dialogs);

// Where a write of the chip reads its writer file: the program folder when
// the file is there, else fallback_folder when it is there (the stand-in
// writers of the simulated target), else the program folder.
std::string WriterFolderFor(Chip chip, const std::string& program_folder,
                            const std::string& fallback_folder);

// The settings file of a try with the simulated board: a copy of the real
// board's file (ini_path) in own_folder, so the try starts from the stored
// ports, clock and file but the chip, port handle and file it stores stay
// out of the real board's settings. An absent file gives an empty start.
// A copy that cannot be made (a full temporary folder) is told in why: the
// try would otherwise start from the defaults.
std::string SimulationIniPath(const std::string& ini_path, const std::string& own_folder,
                              std::string* why = nullptr);

class FlashLogic;
// The window for a try with the simulated board: its chip chosen in the CPU
// menu (stored, as a menu choice is), and, when no file has been chosen yet,
// the small demo program shipped with the simulator's writers offered in
// Text1, so that a first write has something to write.
void SetUpWindowForSimulation(FlashLogic& window, Chip board);

// The clock the simulated board runs at: the 3069F's is the one stored
// under Clk69 (25 MHz when none is), as the user told it of the real board;
// none (the board's own 20 MHz) for the chips that measure their clock or
// when the stored clock lies outside 10 to 25 MHz.
std::optional<double> SimulatedBoardClock(Chip board, const Settings& settings);

// The stand-in writers shipped for the simulated target, beside the
// executable in a build tree or under share/kakikomi when installed; empty
// when neither exists.
std::string SimWritersFolder();

}  // namespace kakikomi::window
