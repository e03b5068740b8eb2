/*
 * Allows the board; only Linux ties it to its starter.
 */
#include <csignal>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "settings/board_process.h"

namespace kakikomi {

bool SimulatedBoardRuns(std::string* /*why*/) { return true; }

// The end of the starting thread alone already sends SIGTERM.
void EndWithStarter() {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

}  // namespace kakikomi
