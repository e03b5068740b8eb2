// The rules of VALUE SET, the value entry dialog: three prompt lines, the
// value offered (selected so typing replaces it), and what OK, Enter and
// Cancel do with the entry. It does not judge the entry; its caller does.
#pragma once

#include <array>
#include <string>

namespace kakikomi::window {

class ValsetModel {
 public:
  ValsetModel(const std::array<std::string, 3>& labels, std::string& value_text, int select_length)
      : labels_(labels),
        value_text_(value_text),
        offered_(value_text),
        select_length_(select_length) {}

  const std::array<std::string, 3>& Labels() const { return labels_; }
  // Text1's first text, and how much of it is selected from its start.
  const std::string& Offered() const { return offered_; }
  int SelectLength() const { return select_length_; }

  // OK or Enter: the entry replaces the value. Cancel, Esc and the close box
  // leave the value as it was offered.
  void Ok(const std::string& entry) {
    value_text_ = entry;
    confirmed_ = true;
  }
  bool Confirmed() const { return confirmed_; }

 private:
  std::array<std::string, 3> labels_;
  std::string& value_text_;
  std::string offered_;
  int select_length_;
  bool confirmed_ = false;
};

}  // namespace kakikomi::window
