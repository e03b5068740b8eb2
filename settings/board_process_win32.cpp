#include "settings/board_process.h"

namespace kakikomi {

// Not on Windows: the simulated board is the far end of a pseudo-terminal,
// and Windows has none a COM port can be opened on.
bool SimulatedBoardRuns(std::string* why) {
  if (why) *why = "the simulated board needs a pseudo-terminal, which Windows does not have";
  return false;
}

void EndWithStarter() {}

}  // namespace kakikomi
