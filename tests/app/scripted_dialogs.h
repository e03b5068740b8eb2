// Answers the program's modal questions from a script, and keeps what was
// asked.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/flash_window.h"

// Readable failure output for Qt's text and colours.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kakikomi::app::testing {

struct ShownMessage {
  QString text;
  Buttons buttons;
  Icon icon;
  QString parent;                // object name of the window it was shown over
  QString detail;                // the box's second text; empty for none
  Answer by_enter = Answer::Ok;  // what Enter would give
};

struct FileRequest {
  QString title, filter, initial_name;
};

class ScriptedDialogs : public QtDialogs {
 public:
  // Answers to questions (Yes/No, Abort/Retry/Ignore), in order. A box with
  // OK only needs no answer.
  std::deque<Answer> answers;
  // Called as each box is shown, before it is answered.
  std::function<void(const ShownMessage&)> on_message;
  std::vector<ShownMessage> messages;

  // Chosen files in order; a null QString is a cancelled dialog.
  std::deque<QString> files;
  std::vector<FileRequest> file_requests;

  // Each runs one dialog: it is shown, the script acts on it, and it must be
  // closed when the script returns.
  std::deque<std::function<void(QDialog&)>> dialog_scripts;
  std::vector<QString> dialogs_shown;

  int beeps = 0;

  static QString U8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  }
  QString ParentName() const {
    QWidget* p = Parent();
    return p ? p->objectName() : QString();
  }

  Answer Message(const std::string& text, Buttons buttons, Icon icon) override {
    return Show(ParentName(), U8(text), QString(), buttons, icon, FirstAnswerOf(buttons), false);
  }

  Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) override {
    return Show(ParentName(), U8(text), QString(), buttons, icon, by_enter, true);
  }

  Answer MessageWithDetail(const std::string& text, const std::string& detail,
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override {
    return Show(ParentName(), U8(text), U8(detail), buttons, icon, FirstAnswerOf(buttons), false);
  }

  Answer AskWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                       Icon icon, Answer by_enter) override {
    return Show(ParentName(), U8(text), U8(detail), buttons, icon, by_enter, false);
  }

  // The questions Ask has open (indices into messages), innermost last, and
  // for each question the program closed: its index, and how many boxes
  // had been shown when it was closed.
  std::vector<std::size_t> open_questions;
  std::vector<std::pair<std::size_t, std::size_t>> closed_questions;
  void CloseQuestion() override {
    if (open_questions.empty()) return;
    closed_questions.emplace_back(open_questions.back(), messages.size());
    open_questions.pop_back();
  }
  bool Closed(std::size_t index) const {
    for (const auto& c : closed_questions) {
      if (c.first == index) return true;
    }
    return false;
  }

  Answer Show(const QString& parent, const QString& text, const QString& detail, Buttons buttons,
              Icon icon, Answer by_enter, bool closable = true) {
    ShownMessage m{text, buttons, icon, parent, detail, by_enter};
    const std::size_t index = messages.size();
    messages.push_back(m);
    const bool asked = closable && buttons != Buttons::Ok;
    if (asked) open_questions.push_back(index);
    if (on_message) on_message(m);
    if (asked && Closed(index)) return Answer::No;  // as the real box gives
    if (asked) std::erase(open_questions, index);
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers.empty()) {
      ADD_FAILURE() << "unanswered question: " << text.toStdString();
      return buttons == Buttons::YesNo ? Answer::No : Answer::Abort;
    }
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }

  std::optional<std::string> OpenFile(const std::string& title,
                                      const std::vector<window::FileFilter>& filters,
                                      const std::string& initial_name) override {
    file_requests.push_back({U8(title), QtFilterOf(filters), U8(initial_name)});
    if (files.empty()) {
      ADD_FAILURE() << "unanswered file dialog";
      return std::nullopt;
    }
    const QString f = files.front();
    files.pop_front();
    if (f.isNull()) return std::nullopt;
    return f.toStdString();
  }

  void Exec(QDialog& dialog) override {
    dialogs_shown.push_back(dialog.objectName());
    dialog.show();
    QCoreApplication::processEvents();
    if (dialog_scripts.empty()) {
      ADD_FAILURE() << "unscripted dialog " << dialog.objectName().toStdString();
      dialog.reject();
      return;
    }
    auto script = std::move(dialog_scripts.front());
    dialog_scripts.pop_front();
    script(dialog);
    if (dialog.isVisible()) {
      ADD_FAILURE() << "dialog " << dialog.objectName().toStdString()
                    << " still open after its script";
      dialog.reject();
    }
  }

  void Beep() override { ++beeps; }

  std::vector<QString> Texts() const {
    std::vector<QString> t;
    for (const auto& m : messages) t.push_back(m.text);
    return t;
  }
};

// Runs the window's events until its write has ended: the write runs on a
// thread of its own, and its reports and boxes come as events.
inline bool WaitForWrite(const app::Flash& window, int limit_ms = 120000) {
  QElapsedTimer t;
  t.start();
  while (window.Writing() && t.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  QCoreApplication::processEvents();
  if (window.Writing()) ADD_FAILURE() << "the write did not end within " << limit_ms << " ms";
  return !window.Writing();
}

template <class T>
T* Find(QObject& root, const char* name) {
  T* w = root.findChild<T*>(QString::fromUtf8(name));
  if (!w) throw std::runtime_error(std::string("no control named ") + name);
  return w;
}

}  // namespace kakikomi::app::testing
