// Rsset32, the serial settings dialog drawn with Qt, on its model
// (app/logic/rsset32_model.h), which holds its lists and rules.
#pragma once

#include <QDialog>
#include <array>

#include "app/logic/rsset32_model.h"

class QComboBox;

namespace kakikomi::app {

class Rsset32 : public QDialog {
 public:
  explicit Rsset32(window::Rsset32Model& model, QWidget* parent = nullptr);

  QComboBox* List(int index) const { return lists_[static_cast<std::size_t>(index)]; }
  // RSDev: the device behind the port chosen in RSSet(4).
  QComboBox* DeviceList() const { return device_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCmdSet();
  // RSDev shows the device of the port RSSet(4) names.
  void ShowDeviceOf(int port);
  // Takes what RSDev shows as the device of the port shown.
  void TakeDevice();

  window::Rsset32Model& model_;
  std::array<QComboBox*, 6> lists_{};
  QComboBox* device_ = nullptr;
  int device_shown_for_ = -1;
};

}  // namespace kakikomi::app
