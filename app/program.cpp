#include "app/program.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "app/flash_window.h"

namespace kakikomi::app {

void EndOnTermination(QWidget& window, int signal) {
  // First the window, so that a write learns the end is asked for before
  // its box returns (see WindowOperator): then its next question or wait
  // ends it instead of asking again.
  if (auto* flash = dynamic_cast<Flash*>(&window)) {
    flash->EndBySignal(signal);
  } else {
    window.close();
  }
  // Every box and dialog open, innermost first: each returns its escape
  // answer when its loop unwinds.
  QWidget* last = nullptr;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == last) break;  // one that will not close: leave the rest be
    last = modal;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
  }
}

}  // namespace kakikomi::app
