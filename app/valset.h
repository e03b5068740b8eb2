// VALSET, the value entry dialog: one value as text under a prompt of up to
// three lines. It does not judge the entry; the caller does.
#pragma once

#include <QDialog>
#include <array>
#include <string>

class QLabel;
class QLineEdit;

namespace kakikomi::app {

class Valset : public QDialog {
 public:
  // value_text is offered in Text1; OK or Enter replace it with the entry,
  // Cancel, Esc and the close box leave it as it was.
  Valset(const std::array<std::string, 3>& labels, std::string& value_text, int select_length,
         QWidget* parent = nullptr);

 private:
  void OnCommand1(int index);

  std::string& value_text_;
  QLineEdit* text1_ = nullptr;
};

}  // namespace kakikomi::app
