#include "app/gui_operator.h"

#include <QCoreApplication>

#include "app/dialogs.h"
#include "app/flash_window.h"
#include "app/picture1.h"
#include "app/rsset32.h"
#include "app/valset.h"

namespace kakikomi::app {

namespace {
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

Answer GuiOperator::Message(std::string_view text, Buttons buttons, Icon icon) {
  return window_.dialogs().Message(&window_, Q(text), buttons, icon);
}

void GuiOperator::SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) {
  Rsset32 dialog(settings, send_errors_ignored, window_.dialogs(), &window_);
  window_.dialogs().Exec(dialog);
}

void GuiOperator::LetEventsRun() {
  QCoreApplication::processEvents();
  if (window_.CloseRequested()) throw ProgramEnded(EndReason::WindowClosed);
}

void GuiOperator::ValueDialog(const std::array<std::string, 3>& labels, std::string& value_text,
                              int select_length) {
  Valset dialog(labels, value_text, select_length, &window_);
  window_.dialogs().Exec(dialog);
}

std::string GuiOperator::Text1() { return window_.Text1Text().toStdString(); }

void GuiOperator::SetText2(std::string_view text) { window_.SetText2(Q(text)); }

void GuiOperator::SetText3_0(std::string_view text) { window_.SetText3_0(Q(text)); }

void GuiOperator::DrawLine(float x_twips, Rgb colour) {
  window_.picture1()->DrawLine(x_twips, QColor(colour.r, colour.g, colour.b));
}

void GuiOperator::SetBusyPointer(bool busy) {
  if (busy) {
    window_.setCursor(Qt::WaitCursor);
  } else {
    window_.unsetCursor();
  }
}

}  // namespace kakikomi::app
