#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "app/dialogs.h"

namespace kakikomi::app {

Answer QtDialogs::Message(QWidget* parent, const QString& text, Buttons buttons, Icon icon) {
  QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QString::fromUtf8(kMessageCaption), text, QMessageBox::NoButton, parent);
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case Buttons::AbortRetryIgnore:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
      box.setDefaultButton(QMessageBox::Abort);
      break;
  }
  switch (box.exec()) {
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

void QtDialogs::MessageWithDetail(QWidget* parent, const QString& text, const QString& detail) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kMessageCaption), text, QMessageBox::Ok,
                  parent);
  box.setDefaultButton(QMessageBox::Ok);
  if (!detail.isEmpty()) box.setInformativeText(detail);
  box.exec();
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
