#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include "app/dialogs.h"

namespace kakikomi::app {

namespace {

// A box only its buttons answer: the send question's Abort ends the
// program, so neither Esc nor the close box may give it.
class ButtonsOnlyBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool buttons_only = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (buttons_only && event->key() == Qt::Key_Escape) return;
    QMessageBox::keyPressEvent(event);
  }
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

Answer Show(QWidget* parent, const QString& text, const QString& detail, Buttons buttons, Icon icon,
            Answer by_enter, std::vector<QDialog*>* open_questions = nullptr) {
  ButtonsOnlyBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                     QString::fromUtf8(kMessageCaption), text, QMessageBox::NoButton, parent);
  box.buttons_only = buttons == Buttons::AbortRetryIgnore;
  if (box.buttons_only) box.setWindowFlag(Qt::WindowCloseButtonHint, false);
  if (!detail.isEmpty()) {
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
  box.setDefaultButton(ButtonOf(by_enter));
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

}  // namespace

Answer FirstAnswerOf(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      break;
    case Buttons::YesNo:
      return Answer::Yes;
    case Buttons::AbortRetryIgnore:
      return Answer::Abort;
  }
  return Answer::Ok;
}

Answer QtDialogs::Message(QWidget* parent, const QString& text, Buttons buttons, Icon icon) {
  return Show(parent, text, QString(), buttons, icon, FirstAnswerOf(buttons));
}

Answer QtDialogs::Ask(QWidget* parent, const QString& text, Buttons buttons, Icon icon,
                      Answer by_enter) {
  return Show(parent, text, QString(), buttons, icon, by_enter, &questions_);
}

Answer QtDialogs::AskWithDetail(QWidget* parent, const QString& text, const QString& detail,
                                Buttons buttons, Icon icon, Answer by_enter) {
  // Not one CloseQuestion closes: the write itself asks it.
  return Show(parent, text, detail, buttons, icon, by_enter);
}

void QtDialogs::CloseQuestion() {
  // Hidden at once; its exec returns once the loops opened above it have.
  if (!questions_.empty()) questions_.back()->done(QMessageBox::No);
}

Answer QtDialogs::MessageWithDetail(QWidget* parent, const QString& text, const QString& detail,
                                    Buttons buttons, Icon icon) {
  return Show(parent, text, detail, buttons, icon, FirstAnswerOf(buttons));
}

std::optional<QString> QtDialogs::OpenFile(QWidget* parent, const QString& title,
                                           const QString& filter, const QString& initial_name) {
  QString chosen = QFileDialog::getOpenFileName(parent, title, initial_name, filter);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void QtDialogs::Exec(QDialog& dialog) { dialog.exec(); }

void QtDialogs::Beep() { QApplication::beep(); }

}  // namespace kakikomi::app
