// Flash, the main window: the CPU menu, the file to write, the Write
// command, and the display the write sequences fill while they run.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "chips/chips.h"
#include "settings/settings.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kakikomi::app {

class Dialogs;
class Picture1;

// Runs one write of a chip.
class WriteRunner {
 public:
  virtual ~WriteRunner() = default;
  virtual void Run(Chip chip) = 0;
  // Before the reminder: false when the write of the chip cannot start or
  // has already ended (the runner has told why); the window stays as it is.
  virtual bool Ready(Chip chip) {
    (void)chip;
    return true;
  }
  // A write with the window's choice of fast writes; a runner that knows
  // no fast mode runs the write as it is.
  virtual void RunWith(Chip chip, bool fast) {
    (void)fast;
    Run(chip);
  }
  // A write with the window's choices of fast writes and of the check after
  // it; a runner that knows no check runs the write with the fast choice.
  virtual void RunWithChoices(Chip chip, bool fast, bool verify) {
    (void)verify;
    RunWith(chip, fast);
  }
};

class Flash : public QMainWindow {
 public:
  Flash(Settings& settings, Dialogs& dialogs, QWidget* parent = nullptr);

  // Start-up: the chip and the file name from the settings file.
  void Load();
  void SetWriteRunner(WriteRunner* runner) { runner_ = runner; }
  // Shows a file to write without storing it: the write that loads it
  // stores it, as it stores any file it loads.
  void OfferFile(const std::string& path);
  // Called with a non-zero exit status when a write ended the program at
  // once (its message has been shown already).
  void SetFatalEnd(std::function<void(int)> fatal_end) { fatal_end_ = std::move(fatal_end); }

  uint8_t CpuIndex = 0;
  // The CPU menu's fast write: stored at once, used by the 3069F's writes.
  bool FastWrite = false;
  // The CPU menu's check after a write: stored at once, on unless stored off;
  // the 3069F's writes then compare the boot program's sum with the image's.
  bool VerifyWrite = true;
  // The file to write. The File command sets it, and so does a write when
  // it loads the file Text1 names.
  std::string FlashFileName;

  // The command handlers, as the controls call them.
  void OnCpuMenu(int index);
  void OnFastWrite(bool checked);
  void OnVerifyWrite(bool checked);
  void OnFile();
  void OnWrite();
  void OnCancel();

  // What the write sequences use.
  QString Text1Text() const;
  // The write loads the file Text1 names: it becomes FlashFileName.
  std::string TakeText1AsFlashFile();
  void SetText2(const QString& text);
  // A line more under what Text2 shows.
  void AppendText2(const QString& line);
  // Replaces Text2's last line, as a progress line that keeps its place.
  void ReplaceLastText2Line(const QString& line);
  void SetText3_0(const QString& text);
  Picture1* picture1() const { return picture1_; }
  Dialogs& dialogs() { return dialogs_; }
  const Settings& settings() const { return settings_; }
  bool Writing() const { return writing_; }
  // The user closed the window while a write ran: the write is to stop at
  // its next wait.
  bool CloseRequested() const { return close_requested_; }
  // Closes as the close box does but asks nothing: a termination signal has
  // nobody to answer a question.
  void CloseWithoutAsking();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowChip();

  Settings& settings_;
  Dialogs& dialogs_;
  WriteRunner* runner_ = nullptr;
  std::function<void(int)> fatal_end_;
  bool writing_ = false;
  bool close_requested_ = false;
  // The user answered Yes to stopping the write (not a signal, not a close
  // after the write's last wait): the board is left half written.
  bool stop_confirmed_ = false;

  std::array<QAction*, 4> c_num_{};
  QAction* fast_ = nullptr;
  QAction* verify_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QPlainTextEdit* text2_ = nullptr;
  QLineEdit* text3_0_ = nullptr;
  QLineEdit* text3_1_ = nullptr;
  QLabel* label1_3_ = nullptr;
  QLabel* label1_4_ = nullptr;
  Picture1* picture1_ = nullptr;
  QPushButton* write0_ = nullptr;
};

}  // namespace kakikomi::app
