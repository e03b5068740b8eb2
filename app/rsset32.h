// Rsset32, the serial settings dialog: shown when the configured port cannot
// be opened, it changes the settings in memory only.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "serial/serial_link.h"

class QComboBox;
class QPushButton;

namespace kakikomi::app {

class Dialogs;

class Rsset32 : public QDialog {
 public:
  // Loads the lists from settings; OK writes the lists back into settings
  // and, when the port was changed, clears send_errors_ignored and closes.
  Rsset32(ComSettings& settings, int16_t& send_errors_ignored, Dialogs& dialogs,
          QWidget* parent = nullptr);

  QComboBox* List(int index) const { return lists_[static_cast<std::size_t>(index)]; }

  // Tells, on the port list's items and on the list itself, the device each
  // of COM1..COM3 stands for and whether it is there; the items keep their
  // names.
  void ShowDevices(const std::array<std::string, 3>& devices);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCmdSet(int index);
  void OnCancel();

  ComSettings& settings_;
  int16_t& send_errors_ignored_;
  Dialogs& dialogs_;
  int16_t InitialPortIndex = 0;
  std::array<QComboBox*, 6> lists_{};
};

}  // namespace kakikomi::app
