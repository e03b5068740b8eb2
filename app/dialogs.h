// The window's modal questions (app/logic/dialogs.h) answered with Qt's own
// boxes, file dialog and the Qt forms of RS232の設定 and VALUE SET. A Qt
// test overrides the boxes and Exec to answer from a script, so that the
// real dialogs can be driven without anyone at the keyboard.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/logic/dialogs.h"

class QDialog;
class QWidget;

namespace kakikomi::app {

using window::Dialogs;
using window::FirstAnswerOf;
using window::kMessageCaption;

// The filter text a QFileDialog takes for the entries.
QString QtFilterOf(const std::vector<window::FileFilter>& filters);

class QtDialogs : public window::Dialogs {
 public:
  // The window the boxes stand over when no dialog is up.
  void SetMainWindow(QWidget* window) { main_ = window; }
  // The window a box now stands over: the innermost modal dialog, else the
  // main window.
  QWidget* Parent() const;

  Answer Message(const std::string& text, Buttons buttons, Icon icon) override;
  Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) override;
  Answer MessageWithDetail(const std::string& text, const std::string& detail,
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
  Answer AskWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                       Icon icon, Answer by_enter) override;
  void CloseQuestion() override;
  std::optional<std::string> OpenFile(const std::string& title,
                                      const std::vector<window::FileFilter>& filters,
                                      const std::string& initial_name) override;
  void SerialSettings(window::Rsset32Model& model) override;
  void ValueEntry(window::ValsetModel& model) override;
  void Beep() override;
  // Runs the dialog modally and returns when it has closed.
  virtual void Exec(QDialog& dialog);

 private:
  QWidget* main_ = nullptr;
  // The boxes Ask has open, innermost last.
  std::vector<QDialog*> questions_;
};

}  // namespace kakikomi::app
