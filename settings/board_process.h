// What the desktop program needs of the system to run kakikomi-sim as its
// simulated board, apart from the simulator itself.
#pragma once

#include <string>

namespace kakikomi {

// Whether the simulated board can run on this system; why not when it
// cannot.
bool SimulatedBoardRuns(std::string* why);

// Run in the board's process just before the simulator starts in it: the
// board goes when the program that started it goes, however that ends.
void EndWithStarter();

}  // namespace kakikomi
