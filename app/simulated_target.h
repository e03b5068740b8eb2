// A simulated board for trying the program without one: the kakikomi-sim
// program serving a pseudo-terminal, reached through a link in a private
// temporary folder.
#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "chips/chips.h"

class QWidget;

namespace kakikomi {
class Settings;
}  // namespace kakikomi

namespace kakikomi::app {

class SimulatedTarget {
 public:
  explicit SimulatedTarget(Chip chip);
  ~SimulatedTarget();

  // Starts the simulator afresh (a board just reset into boot mode) and waits
  // for it to listen. clock_mhz: the board's clock, for the 3069F. False
  // with a reason when it does not come up.
  bool Start(std::optional<double> clock_mhz, std::string* error);
  void Stop();

  // The device to open in place of the port the settings name.
  std::string Link() const { return link_; }
  // The simulator program beside this executable.
  static std::string Program();

 private:
  Chip chip_;
  QTemporaryDir folder_;
  std::string link_;
  QProcess process_;
};

}  // namespace kakikomi::app

namespace kakikomi::window {
class Dialogs;
class FlashWriterRunner;
}  // namespace kakikomi::window

namespace kakikomi::app {

// Puts the simulated board on the line in place of every port the settings
// name, and resets it into boot mode before each write, as the reminder asks
// of a real board. The 3069F's board runs at the clock stored under Clk69.
// False, after a message, when it does not start.
bool AttachSimulatedTarget(SimulatedTarget& target, Chip board, const Settings& settings,
                           window::FlashWriterRunner& runner, window::Dialogs& dialogs);

}  // namespace kakikomi::app
