// kakikomi-cli write on several ports at once: the file loaded once, a
// board on each port written on a thread of its own (its own port, clock,
// link and stop), one bar line per board, a table of the outcomes at the
// end; with --repeat, round after round.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/write_options.h"
#include "flashwrite/write_request.h"
#include "serial/clock.h"
#include "serial/port.h"
#include "settings/settings_snapshot.h"

namespace kakikomi::cli {

// What a board's write runs on.
struct BoardLine {
  PortServices* port = nullptr;
  Clock* clock = nullptr;
};

// The system around the boards' writes, so a test can put simulated boards
// and virtual time in its place.
struct BoardSeams {
  // The port and clock of board `index` (its device as opened) for the
  // round `round` (from 1); each stays the caller's and lives through it.
  std::function<BoardLine(const std::string& device, int index, int round)> line;
  // Between two rounds: true once the next boards are ready, false to end.
  std::function<bool()> next_round;
};

// The status several boards' writes end with: 0 when every one succeeded,
// the one status when all ended alike, else kExitSomeBoardsFailed.
inline constexpr int kExitSomeBoardsFailed = 80;
int CombinedStatus(const std::vector<int>& statuses);

// The short name of each port for the bars and the table: the device's
// last part ("ttyUSB0"), or the port as given where two share it.
std::vector<std::string> ShortPortNames(const std::vector<std::string>& given);

// Writes request on every device (names: the ports as given, for the
// output), round after round with --repeat; gives the run's exit status.
// The request's image is loaded and checked already; its line names no
// device yet.
int WriteBoards(const WriteOptions& opt, const SettingsSnapshot& settings,
                const WriteRequest& request, const std::vector<std::string>& names,
                const std::vector<std::string>& devices, const BoardSeams& seams);

}  // namespace kakikomi::cli
