// VALSET, the value entry dialog drawn with Qt, on its model
// (app/logic/valset_model.h).
#pragma once

#include <QDialog>

#include "app/logic/valset_model.h"

class QLineEdit;

namespace kakikomi::app {

class Valset : public QDialog {
 public:
  explicit Valset(window::ValsetModel& model, QWidget* parent = nullptr);

 private:
  window::ValsetModel& model_;
  QLineEdit* text1_ = nullptr;
};

}  // namespace kakikomi::app
