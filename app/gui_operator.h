// The window's side of a write: message boxes, the two dialogs, the
// displays of the main window and the busy pointer, and letting window
// events run between the waits of a write.
#pragma once

#include "flashwrite/flash_writer.h"

namespace kakikomi::app {

class Flash;

class GuiOperator final : public WriteOperator {
 public:
  explicit GuiOperator(Flash& window) : window_(window) {}

  Answer Message(std::string_view text, Buttons buttons, Icon icon) override;
  void SerialSettingsDialog(ComSettings& settings, int16_t& send_errors_ignored) override;
  // Throws ProgramEnded(WindowClosed) once the user has closed the window.
  void LetEventsRun() override;
  // A wait wakes at least this often to run the window's events, so the
  // window redraws and answers clicks while the target is silent. A port
  // whose waits run the events themselves (EventWaitPort) needs no turns:
  // the program then sets Operator::kNoEventLimit.
  int64_t MaxBlockMicros() const override { return max_block_us_; }
  void SetMaxBlockMicros(int64_t us) { max_block_us_ = us; }
  static constexpr int64_t kEventTurnMicros = 1000;

  void ValueDialog(const std::array<std::string, 3>& labels, std::string& value_text,
                   int select_length) override;
  std::string Text1() override;
  void SetText2(std::string_view text) override;
  void SetText3_0(std::string_view text) override;
  void DrawLine(float x_twips, Rgb colour) override;
  void SetBusyPointer(bool busy) override;

 private:
  Flash& window_;
  int64_t max_block_us_ = kEventTurnMicros;
};

}  // namespace kakikomi::app
