// The modal questions the windows ask: message boxes, the file-open dialog,
// running a dialog window, the beep. The program answers them with Qt's own
// boxes; a test answers them from a script, so every path can be driven
// without anyone at the keyboard.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "serial/operator.h"

class QDialog;
class QWidget;

namespace kakikomi::app {

// The caption of every message box the program shows.
inline constexpr const char* kMessageCaption = "FLASH";

// What Enter gives on a box: the first button unless a question says
// otherwise.
Answer FirstAnswerOf(Buttons buttons);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual Answer Message(QWidget* parent, const QString& text, Buttons buttons, Icon icon) = 0;
  // A question whose first answer loses work: Enter gives by_enter instead,
  // so that a key pressed out of habit keeps the work going. Esc and the
  // close box give the escape answer as on any box.
  virtual Answer Ask(QWidget* parent, const QString& text, Buttons buttons, Icon icon,
                     Answer by_enter) = 0;
  // A box whose second, smaller text says more: the write's outcome and what
  // to check after it, or the device and the system's reason beside a port
  // that failed. The first text stays the system's own message. An empty
  // detail gives the plain box.
  virtual Answer MessageWithDetail(QWidget* parent, const QString& text, const QString& detail,
                                   Buttons buttons = Buttons::Ok, Icon icon = Icon::None) {
    (void)detail;
    return Message(parent, text, buttons, icon);
  }
  // A question as Ask asks it, with a second text as MessageWithDetail's.
  virtual Answer AskWithDetail(QWidget* parent, const QString& text, const QString& detail,
                               Buttons buttons, Icon icon, Answer by_enter) {
    (void)detail;
    return Ask(parent, text, buttons, icon, by_enter);
  }
  // Closes the question Ask has open, if any, as its escape answer (No):
  // its Ask returns that answer. For a question that a write has made moot.
  virtual void CloseQuestion() {}
  // A file-open dialog; nothing when the user cancels it.
  virtual std::optional<QString> OpenFile(QWidget* parent, const QString& title,
                                          const QString& filter, const QString& initial_name) = 0;
  // Runs the dialog modally and returns when it has closed.
  virtual void Exec(QDialog& dialog) = 0;
  virtual void Beep() = 0;
};

class QtDialogs final : public Dialogs {
 public:
  Answer Message(QWidget* parent, const QString& text, Buttons buttons, Icon icon) override;
  Answer Ask(QWidget* parent, const QString& text, Buttons buttons, Icon icon,
             Answer by_enter) override;
  Answer MessageWithDetail(QWidget* parent, const QString& text, const QString& detail,
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
  Answer AskWithDetail(QWidget* parent, const QString& text, const QString& detail, Buttons buttons,
                       Icon icon, Answer by_enter) override;
  void CloseQuestion() override;
  std::optional<QString> OpenFile(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& initial_name) override;
  void Exec(QDialog& dialog) override;
  void Beep() override;

 private:
  // The boxes Ask has open, innermost last.
  std::vector<QDialog*> questions_;
};

}  // namespace kakikomi::app
