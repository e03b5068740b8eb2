// The Flash window's logic, apart from any toolkit: its state (the chip,
// the fast write and check choices, the file) and every command of its
// menus and buttons, the write's reminder, its stop question and its end.
// A view (Qt's, Win32's, a test's) shows what the logic sets and hands it
// the user's commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/dialogs.h"
#include "app/logic/view.h"
#include "chips/chips.h"
#include "serial/operator.h"
#include "serial/port_list.h"
#include "serial/stop_signal.h"
#include "settings/settings.h"

namespace kakikomi::window {

class Dialogs;

// Runs the writes of the window: each is made ready on the window's thread,
// then runs beside its event loop.
class WriteRunner {
 public:
  virtual ~WriteRunner() = default;
  // Before the reminder, with the window's choices of fast writes and of
  // the check after it: false when the write of the chip cannot start or
  // has already ended (the runner has told why); the window stays as it is.
  virtual bool Ready(Chip chip, bool fast, bool verify) = 0;
  // Before the erase's reminder, as Ready for a write: false when the erase
  // of the chip cannot start (the runner has told why). A runner that
  // erases nothing refuses.
  virtual bool ReadyErase(Chip chip, bool fast) {
    (void)chip, (void)fast;
    return false;
  }
  // Starts the write or erase made ready. ended runs on the window's thread
  // once it is over, with the reason when it ended the program (none when
  // it came to an outcome).
  virtual void Start(std::function<void(std::optional<EndReason>)> ended) = 0;
};

class FlashLogic {
 public:
  FlashLogic(FlashView& view, Settings& settings, Dialogs& dialogs);

  // Start-up: the chip and the file name from the settings file.
  void Load();
  void SetWriteRunner(WriteRunner* runner) { runner_ = runner; }
  // Shows a file to write without storing it: the write that loads it
  // stores it, as it stores any file it loads.
  void OfferFile(const std::string& path);
  // Called with a non-zero exit status when a write ended the program at
  // once (its message has been shown already).
  void SetFatalEnd(std::function<void(int)> fatal_end) { fatal_end_ = std::move(fatal_end); }
  // The system's serial devices, as RS232の設定 offers them (a test gives
  // its own); given the devices COM1..COM3 stand for.
  using PortLister =
      std::function<std::vector<SerialDevice>(const std::array<std::string, 3>& com_devices)>;
  void SetPortLister(PortLister lister) { port_lister_ = std::move(lister); }
  std::vector<SerialDevice> ListPorts(const std::array<std::string, 3>& com_devices) const;

  uint8_t CpuIndex = 0;
  // The CPU menu's fast write: stored at once, used by the 3069F's writes.
  bool FastWrite = false;
  // The CPU menu's check after a write: stored at once, on unless stored off;
  // the 3069F's writes then compare the boot program's sum with the image's.
  bool VerifyWrite = true;
  // The file to write. The File command sets it, and so does a write when
  // it loads the file Text1 names.
  std::string FlashFileName;

  // The commands, as the controls call them.
  void OnCpuMenu(int index);
  void OnFastWrite(bool checked);
  void OnVerifyWrite(bool checked);
  void OnFile();
  void OnWrite();
  // CPU(C)'s 消去(&E): asks first, then runs as a write runs.
  void OnErase();
  // End and Esc: the window closes as its close box closes it.
  void OnCancel();
  // 設定(&S)'s RS232の設定: the stored serial settings and the devices
  // COM1..COM3 stand for, stored on OK; for the next write, also while one
  // runs.
  void OnSerialSettings();
  // The close box (and End, Esc): true when the window may close now. While
  // a write runs it asks first, and Yes stops the write at its next wait;
  // the window then closes once the write has ended.
  bool CloseAsked();

  // A write takes the file Text1 names: it becomes FlashFileName, as a full
  // path, and Text1 shows it so.
  std::string TakeText1AsFlashFile();

  FlashView& view() { return view_; }
  Dialogs& dialogs() { return dialogs_; }
  Settings& settings() { return settings_; }
  bool Writing() const { return writing_; }
  // The user closed the window while a write ran: the write is to stop at
  // its next wait. The write's waits watch Stop(); a stop asked for is for
  // good, as the window closes once the write has stopped.
  bool CloseRequested() const { return stop_.Requested(); }
  StopSignal& Stop() { return stop_; }
  // Closes as the close box does but asks nothing: a termination signal has
  // nobody to answer a question. A write not yet started (its reminder, or
  // any box before it, is up) is never started.
  void CloseWithoutAsking();
  // A termination signal: closes without asking and, when it came while a
  // write was under way (from 書込み to the write's end), keeps
  // 128 + signal as the program's exit status, as the command line's.
  void EndBySignal(int signal);
  // 128 + the signal that ended a write; none when no signal did.
  std::optional<int> SignalExitStatus() const { return signal_status_; }
  // The write has come to its end (its outcome, or a notice that ends it):
  // the stop question, when it is up, closes as answered No, so that it
  // never outlives its write.
  void EndStopQuestion();

 private:
  void ShowChip();
  // After the reminder of a write or an erase made ready: runs it beside
  // the event loop.
  void StartMadeReady();
  // The write's end, on the window's thread.
  void WriteEnded(std::optional<EndReason> ended);

  FlashView& view_;
  Settings& settings_;
  Dialogs& dialogs_;
  WriteRunner* runner_ = nullptr;
  std::function<void(int)> fatal_end_;
  PortLister port_lister_;
  bool writing_ = false;
  // From 書込み until the write has ended, the boxes before it included.
  bool write_command_ = false;
  std::optional<int> signal_status_;
  StopSignal stop_;
  // The user answered Yes to stopping the write (not a signal, not a close
  // after the write's last wait): the board is left half written.
  bool stop_confirmed_ = false;
  // What runs is an erase, not a write: the words of its stop.
  bool erasing_ = false;
  // The stop question is up; closed_ once the write's end closed it.
  bool stop_question_open_ = false;
  bool stop_question_closed_ = false;
};

// The entries of the file dialog: *.mot first, then the other names of
// S-records, the other formats and all files.
const std::vector<FileFilter>& FlashFileFilters();

}  // namespace kakikomi::window
