// The modal questions the window's logic asks: message boxes, the file-open
// dialog, the two dialogs (RS232の設定 and VALUE SET, on their models), the
// beep. Each view answers them with its toolkit's own boxes; a test answers
// them from a script. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/operator.h"

namespace kakikomi::window {

class Rsset32Model;
class ValsetModel;

// The caption of every message box the program shows.
inline constexpr const char* kMessageCaption = "FLASH";

// What Enter gives on a box: the first button unless a question says
// otherwise.
Answer FirstAnswerOf(Buttons buttons);

// An entry of the file dialog: what it shows, and the patterns it lists.
struct FileFilter {
  std::string name;                   // "ｿｰｽ ﾌｧｲﾙ (*.mot)"
  std::vector<std::string> patterns;  // "*.mot"
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual Answer Message(const std::string& text, Buttons buttons, Icon icon) = 0;
  // A question whose first answer loses work: Enter gives by_enter instead,
  // so that a key pressed out of habit keeps the work going. Esc and the
  // close box give the escape answer as on any box.
  virtual Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) = 0;
  // A box whose second, smaller text says more: the write's outcome and what
  // to check after it, or the device and the system's reason beside a port
  // that failed. An empty detail gives the plain box.
  virtual Answer MessageWithDetail(const std::string& text, const std::string& detail,
                                   Buttons buttons = Buttons::Ok, Icon icon = Icon::None) {
    (void)detail;
    return Message(text, buttons, icon);
  }
  // A question as Ask asks it, with a second text; CloseQuestion does not
  // close it (the write itself asks it).
  virtual Answer AskWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                               Icon icon, Answer by_enter) {
    (void)detail;
    return Ask(text, buttons, icon, by_enter);
  }
  // Closes the question Ask has open, if any, as its escape answer (No):
  // its Ask returns that answer. For a question a write has made moot.
  virtual void CloseQuestion() {}
  // A file-open dialog; nothing when the user cancels it.
  virtual std::optional<std::string> OpenFile(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& initial_name) = 0;
  // Runs RS232の設定 modally on the model; returns when it has closed.
  virtual void SerialSettings(Rsset32Model& model) = 0;
  // Runs VALUE SET modally on the model.
  virtual void ValueEntry(ValsetModel& model) = 0;
  virtual void Beep() = 0;
};

}  // namespace kakikomi::window
