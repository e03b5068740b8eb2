// kakikomi-sim: the simulated target serving a pseudo-terminal in real time.
#pragma once

#include <string>
#include <vector>

#include "sim/sim.h"

namespace kakikomi::sim {

struct ServerConfig {
  Options options;
  std::string link;  // symbolic link made to the pseudo-terminal
  bool line_time = false;
  std::string flash_out, transcript, writer_out;
  bool verbose = false;
  // Keep the board's state when the host closes the terminal, rather than
  // starting it in a fresh boot mode as a board reset between writes.
  bool keep_state = false;
  // End after the first dialogue that reaches its end, rather than reset
  // into boot mode for the next host.
  bool once = false;
  // After the dialogue's end, how long to wait for the host to close before
  // the terminal goes away.
  int linger_ms = 3000;
};

// The generated help, to go with a reason of bad usage.
std::string ServerUsage();

// Reads the command line (args[0] is the program). On failure error says why.
// For --help and --version, print is set to what to print before ending with
// success; it is left empty when the server is to run.
bool ParseServerArgs(const std::vector<std::string>& args, ServerConfig* config, std::string* print,
                     std::string* error);

// Serves one board, write after write, until SIGTERM/SIGINT (with once: the
// first dialogue's end) or a hang-up fault; writes the files asked for and
// prints the summary. Gives the exit status.
int RunServer(const ServerConfig& config);

}  // namespace kakikomi::sim
