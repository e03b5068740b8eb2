// Flash, the main window drawn with Qt: the view of the window's logic
// (app/logic/flash_logic.h), which holds its state and every command.
#pragma once

#include <QMainWindow>
#include <array>
#include <string>

#include "app/logic/flash_logic.h"
#include "app/logic/view.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kakikomi::app {

class Picture1;
using window::WriteRunner;

// The controls belong to Qt's parent and child tree, and this class keeps plain pointers to those
// it must reach again. It must be built and used on the thread of the QApplication, as any widget.
class Flash : public QMainWindow, public window::FlashView {
 public:
  Flash(Settings& settings, window::Dialogs& dialogs, QWidget* parent = nullptr);

  window::FlashLogic& logic() { return logic_; }
  const window::FlashLogic& logic() const { return logic_; }

  // What callers and tests use most, as the logic has it.
  void Load() { logic_.Load(); }
  // These calls pass straight to the logic and keep nothing here, so the logic stays the one place
  // where state is held.
  void SetWriteRunner(WriteRunner* runner) { logic_.SetWriteRunner(runner); }
  void OfferFile(const std::string& path) { logic_.OfferFile(path); }
  void SetFatalEnd(std::function<void(int)> f) { logic_.SetFatalEnd(std::move(f)); }
  void SetPortLister(window::FlashLogic::PortLister l) { logic_.SetPortLister(std::move(l)); }
  bool Writing() const { return logic_.Writing(); }
  bool CloseRequested() const { return logic_.CloseRequested(); }
  StopSignal& Stop() { return logic_.Stop(); }
  void EndBySignal(int signal) { logic_.EndBySignal(signal); }
  std::optional<int> SignalExitStatus() const { return logic_.SignalExitStatus(); }
  // The same text as Text1, without the turn through UTF-8.
  QString Text1Text() const;
  // Lets a caller draw on the bar directly; the window still owns it.
  Picture1* picture1() const { return picture1_; }

  // --- FlashView ---
  void SetCpuChecked(int index, bool checked) override;
  void SetFastChecked(bool checked) override;
  void SetVerifyChecked(bool checked) override;
  void SetEraseEnabled(bool enabled) override;
  void SetWriteEnabled(bool enabled) override;
  std::string Text1() const override;
  void SetText1(const std::string& text) override;
  void SetText2(const std::string& text) override;
  void AppendText2(const std::string& line) override;
  void ReplaceLastText2Line(const std::string& line) override;
  void SetText3_0(const std::string& text) override;
  void SetText3_1(const std::string& text) override;
  void SetScale(const std::string& middle, const std::string& end) override;
  void SetRate(const std::string& text) override;
  void DrawBarLine(float x_twips, window::Colour colour) override;
  void ClearBar() override;
  void SetBusy(bool busy) override;
  // QWidget's close sends a close event, so this too goes through closeEvent and may be refused.
  void Close() override { close(); }
  bool OnWindowThread() const override;
  // Queues f and returns at once, whereas RunOnWindow waits for it and must come from another
  // thread.
  void Post(std::function<void()> f) override;
  void RunOnWindow(const std::function<void()>& f) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Destroyed before the child widgets, which the QMainWindow base deletes after the members are
  // gone.
  window::FlashLogic logic_;
  // Item i stands for entry i of kChips. The pointers are null until the constructor's body fills
  // them.
  std::array<QAction*, 4> c_num_{};
  QAction* fast_ = nullptr;
  QAction* verify_ = nullptr;
  QAction* erase_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QPlainTextEdit* text2_ = nullptr;
  QLineEdit* text3_0_ = nullptr;
  QLineEdit* text3_1_ = nullptr;
  // Just the labels whose text changes later are kept: two for SetScale and one for SetRate.
  QLabel* label1_3_ = nullptr;
  QLabel* label1_4_ = nullptr;
  QLabel* label1_7_ = nullptr;
  Picture1* picture1_ = nullptr;
  QPushButton* write0_ = nullptr;
};

}  // namespace kakikomi::app
