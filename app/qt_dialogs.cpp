/*
 * Shows the program's messages, questions, file choice and two entry dialogs with Qt, holding the
 * caller until the user has answered. The message and question calls meet in Show, which builds a
 * box on the stack, runs it and turns the pressed button back into an Answer. A question opened by
 * Ask also stands in questions_ while it runs, so that CloseQuestion can end the newest one from
 * code run by the box's own event loop. The entry dialogs return nothing: what the user sets goes
 * through the model passed in.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include "app/dialogs.h"
#include "app/logic/rsset32_model.h"
#include "app/logic/valset_model.h"
#include "app/rsset32.h"
#include "app/valset.h"

namespace kakikomi::app {

namespace {

// A box only its buttons answer: the send question's Abort ends the
// program, so neither Esc nor the close box may give it.
class ButtonsOnlyBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  // Set before exec, for abort/retry/ignore boxes alone; while false, both handlers below leave
  // everything to QMessageBox.
  bool buttons_only = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (buttons_only && event->key() == Qt::Key_Escape) return;
    QMessageBox::keyPressEvent(event);
  }
  // Ignoring the event keeps the box open. Show also takes the close button off the title bar, but
  // a close request can still come another way, such as from the window manager.
  void closeEvent(QCloseEvent* event) override {
    if (buttons_only) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }
};

QMessageBox::StandardButton ButtonOf(Answer a) {
  switch (a) {
    case Answer::Ok:
      return QMessageBox::Ok;
    case Answer::Yes:
      return QMessageBox::Yes;
    case Answer::No:
      return QMessageBox::No;
    case Answer::Abort:
      return QMessageBox::Abort;
    case Answer::Retry:
      return QMessageBox::Retry;
    case Answer::Ignore:
      return QMessageBox::Ignore;
  }
  return QMessageBox::NoButton;
}

// With open_questions given, the box can be closed from outside while it runs; without it, only
// the user's answer or Qt itself ends it.
Answer Show(QWidget* parent, const QString& text, const QString& detail, Buttons buttons, Icon icon,
            Answer by_enter, std::vector<QDialog*>* open_questions = nullptr) {
  ButtonsOnlyBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                     QString::fromUtf8(kMessageCaption), text, QMessageBox::NoButton, parent);
  box.buttons_only = buttons == Buttons::AbortRetryIgnore;
  if (box.buttons_only) box.setWindowFlag(Qt::WindowCloseButtonHint, false);
  if (!detail.isEmpty()) {
    // Must come before the search below: Qt makes the informative label only when such a text is
    // set.
    box.setInformativeText(detail);
    // The system's own message stays the box's first word; what is added
    // under it is read second, so it is set smaller.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel")) {
      QFont smaller = label->font();
      smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
      label->setFont(smaller);
    }
  }
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case Buttons::AbortRetryIgnore:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
      break;
  }
  // After setStandardButtons, because Qt ignores a default button the box does not have yet.
  box.setDefaultButton(ButtonOf(by_enter));
  // The list holds the address of a local, so the entry must go as soon as exec returns. It is
  // erased by value, which removes this box whatever its place in the list.
  if (open_questions != nullptr) open_questions->push_back(&box);
  const int pressed = box.exec();
  if (open_questions != nullptr) std::erase(*open_questions, &box);
  switch (pressed) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Abort:
      return Answer::Abort;
    case QMessageBox::Retry:
      return Answer::Retry;
    case QMessageBox::Ignore:
      return Answer::Ignore;
    default:
      // The close box of a question gives its escape answer.
      if (buttons == Buttons::YesNo) return Answer::No;
      if (buttons == Buttons::AbortRetryIgnore) return Answer::Abort;
      return Answer::Ok;
  }
}

// The size is passed along, so the text is not cut at a null byte inside it.
QString U8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Only the names go in, joined as Qt wants them: two filters named A and B give "A;;B". The
// patterns field is not read here, so a name has to carry its own patterns in brackets.
QString QtFilterOf(const std::vector<window::FileFilter>& filters) {
  QStringList entries;
  for (const window::FileFilter& f : filters) entries << U8(f.name);
  return entries.join(";;");
}

// A box opened over another modal window belongs to that window, so it stands above it and not
// behind it on the main window.
QWidget* QtDialogs::Parent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return main_;
}

Answer QtDialogs::Message(const std::string& text, Buttons buttons, Icon icon) {
  return Show(Parent(), U8(text), QString(), buttons, icon, FirstAnswerOf(buttons));
}

Answer QtDialogs::Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) {
  return Show(Parent(), U8(text), QString(), buttons, icon, by_enter, &questions_);
}

Answer QtDialogs::AskWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                                Icon icon, Answer by_enter) {
  // Not one CloseQuestion closes: the write itself asks it.
  return Show(Parent(), U8(text), U8(detail), buttons, icon, by_enter);
}

void QtDialogs::CloseQuestion() {
  // Hidden at once; its exec returns once the loops opened above it have.
  if (!questions_.empty()) questions_.back()->done(QMessageBox::No);
}

Answer QtDialogs::MessageWithDetail(const std::string& text, const std::string& detail,
                                    Buttons buttons, Icon icon) {
  return Show(Parent(), U8(text), U8(detail), buttons, icon, FirstAnswerOf(buttons));
}

std::optional<std::string> QtDialogs::OpenFile(const std::string& title,
                                               const std::vector<window::FileFilter>& filters,
                                               const std::string& initial_name) {
  QString chosen =
      QFileDialog::getOpenFileName(Parent(), U8(title), U8(initial_name), QtFilterOf(filters));
  // Qt gives an empty name when the user cancels.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

void QtDialogs::SerialSettings(window::Rsset32Model& model) {
  Rsset32 dialog(model, Parent());
  Exec(dialog);
}

void QtDialogs::ValueEntry(window::ValsetModel& model) {
  Valset dialog(model, Parent());
  Exec(dialog);
}

void QtDialogs::Exec(QDialog& dialog) { dialog.exec(); }

void QtDialogs::Beep() { QApplication::beep(); }

}  // namespace kakikomi::app
