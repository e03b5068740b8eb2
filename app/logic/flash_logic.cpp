#include "app/logic/flash_logic.h"

#include "app/logic/dialogs.h"
#include "app/logic/program.h"
#include "app/logic/rsset32_model.h"
#include "app/logic/window_facts.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::window {

const std::vector<FileFilter>& FlashFileFilters() {
  // The loader tells the formats by their content, so the entry chosen only
  // narrows the list. *.s is left out: it names assembler sources (crt0.s)
  // far more often than S-records. A raw binary has no entry: it needs a
  // base address, which only the command line takes.
  static const std::vector<FileFilter> filters{
      {"ｿｰｽ ﾌｧｲﾙ (*.mot)", {"*.mot"}},
      {"Sレコード (*.srec *.s19 *.s28 *.s37 *.sx)", {"*.srec", "*.s19", "*.s28", "*.s37", "*.sx"}},
      {"Intel HEX (*.hex *.ihx)", {"*.hex", "*.ihx"}},
      {"ELF (*.elf)", {"*.elf"}},
      {"COFF (*.coff *.out *.x)", {"*.coff", "*.out", "*.x"}},
      {"全て (*)", {"*"}},
  };
  return filters;
}

FlashLogic::FlashLogic(FlashView& view, Settings& settings, Dialogs& dialogs)
    : view_(view), settings_(settings), dialogs_(dialogs) {
  port_lister_ = [](const std::array<std::string, 3>& com_devices) {
    return ListSerialDevices(SystemRoots{}, com_devices);
  };
}

std::vector<SerialDevice> FlashLogic::ListPorts(const std::array<std::string, 3>& com) const {
  return port_lister_ ? port_lister_(com) : std::vector<SerialDevice>{};
}

void FlashLogic::Load() {
  for (int i = 0; i < 4; ++i) view_.SetCpuChecked(i, false);
  CpuIndex = static_cast<uint8_t>(ChipFromCpuName(settings_.ReadIniInt("CPU", "CPUName", 0)));
  ShowChip();
  FlashFileName = settings_.ReadIniString("File", "FLASHFileName");
  view_.SetText1(FlashFileName);
  FastWrite = StoredFastWrite(settings_);
  view_.SetFastChecked(FastWrite);
  VerifyWrite = StoredVerify(settings_);
  view_.SetVerifyChecked(VerifyWrite);
}

void FlashLogic::OnFastWrite(bool checked) {
  FastWrite = checked;
  view_.SetFastChecked(checked);
  StoreFastWrite(settings_, checked);
}

void FlashLogic::OnVerifyWrite(bool checked) {
  VerifyWrite = checked;
  view_.SetVerifyChecked(checked);
  StoreVerify(settings_, checked);
}

void FlashLogic::OfferFile(const std::string& path) {
  FlashFileName = path;
  view_.SetText1(path);
}

void FlashLogic::ShowChip() {
  view_.SetCpuChecked(CpuIndex, true);
  const Chip chip = ChipFromCpuName(CpuIndex);
  const ChipRow& info = RowOf(chip);
  view_.SetText3_1(std::string(info.name));
  view_.SetScale(std::string(FactsOf(chip).scale_middle), std::string(info.scale_end));
}

void FlashLogic::OnCpuMenu(int index) {
  for (int i = 0; i < 4; ++i) view_.SetCpuChecked(i, false);
  CpuIndex = static_cast<uint8_t>(index);
  settings_.WriteIniString("CPU", "CPUName", NumberText(CpuIndex));
  ShowChip();
  // Old lines would read wrong under the new chip's scale. A running
  // write's bar is its own progress: the next write clears it.
  if (!writing_) view_.ClearBar();
}

void FlashLogic::OnFile() {
  std::optional<std::string> chosen =
      dialogs_.OpenFile("ＲＯＭ用ソースファイル名", FlashFileFilters(), FlashFileName);
  if (!chosen || chosen->empty()) return;
  dialogs_.Beep();
  // The whole path is kept, drive letter and all: dropping two characters
  // would name another file.
  FlashFileName = *chosen;
  settings_.WriteIniString("File", "FLASHFileName", FlashFileName);
  view_.SetText1(*chosen);
}

void FlashLogic::OnSerialSettings() {
  ComSettings com = ReadComSettings(settings_);
  int16_t send_errors_ignored = 0;
  const std::array<std::string, 3> devices = ComDeviceNames(settings_);
  Rsset32Model dialog(com, send_errors_ignored, dialogs_, Rsset32Model::Purpose::Settings);
  dialog.OfferDevices(devices, ListPorts(devices));
  dialogs_.SerialSettings(dialog);
  if (!dialog.Accepted()) return;
  WriteComSettings(settings_, com);
  StoreComDevices(settings_, dialog.Devices());
}

void FlashLogic::OnWrite() {
  if (writing_ || write_command_) return;
  write_command_ = true;
  // The chip is fixed here: a menu choice during the write is for the next one.
  const Chip chip = static_cast<Chip>(CpuIndex);
  if (runner_ && !runner_->Ready(chip, FastWrite, VerifyWrite)) {
    write_command_ = false;
    return;
  }
  erasing_ = false;
  StartMadeReady();
}

void FlashLogic::OnErase() {
  if (writing_ || write_command_) return;
  write_command_ = true;
  const Chip chip = static_cast<Chip>(CpuIndex);
  // Yes loses the whole flash: Enter, Esc and the close box answer No.
  const Answer a = dialogs_.Ask(
      std::string(RowOf(chip).name) + " のフラッシュの全バイトを消去します。よろしいですか？",
      Buttons::YesNo, Icon::Exclamation, Answer::No);
  if (a != Answer::Yes || stop_.Requested()) {
    write_command_ = false;
    if (stop_.Requested()) view_.Close();
    return;
  }
  if (runner_ && !runner_->ReadyErase(chip, FastWrite)) {
    write_command_ = false;
    return;
  }
  erasing_ = true;
  StartMadeReady();
}

void FlashLogic::StartMadeReady() {
  dialogs_.Message("ブート・モードにしてリセット・スタートしてください。", Buttons::Ok, Icon::None);
  // A signal that came during the load or while the reminder was up has
  // closed the window already: the board must not be written after it.
  if (stop_.Requested()) {
    write_command_ = false;
    view_.Close();
    return;
  }
  view_.SetWriteEnabled(false);
  view_.SetEraseEnabled(false);
  // The bar shows this write or erase alone, not lines of the last write
  // under it.
  view_.ClearBar();
  view_.SetRate({});
  writing_ = true;
  stop_confirmed_ = false;
  if (!runner_) {
    WriteEnded(std::nullopt);
    return;
  }
  runner_->Start([this](std::optional<EndReason> ended) { WriteEnded(ended); });
}

void FlashLogic::WriteEnded(std::optional<EndReason> ended) {
  EndStopQuestion();
  writing_ = false;
  write_command_ = false;
  // A port that would not open has had its box: the user may choose
  // another in RS232の設定 and write again, as after a file that would
  // not load.
  if (ended == EndReason::PortOpenFailed) {
    view_.SetBusy(false);
    ended.reset();
  }
  if (ended) {
    view_.SetBusy(false);
    if (*ended == EndReason::Stopped) {
      if (stop_confirmed_) {
        dialogs_.Message(erasing_ ? "消去を中断しました。ボードをブート・モードでリセットし、"
                                    "もう一度消去してください。"
                                  : "書込みを中断しました。ボードをブート・モードでリセットし、"
                                    "もう一度書き込んでください。",
                         Buttons::Ok, Icon::Exclamation);
      }
      view_.Close();
    } else if (fatal_end_) {
      fatal_end_(1);
    }
    return;
  }
  view_.SetWriteEnabled(true);
  view_.SetEraseEnabled(true);
  // A close that came after the write's last wait is carried out now.
  if (stop_.Requested()) view_.Close();
}

void FlashLogic::OnCancel() { view_.Close(); }

bool FlashLogic::CloseAsked() {
  if (!writing_) return true;
  // The write still holds the port; it stops at its next wait, and the
  // window closes once the port is closed. Stopping leaves the flash half
  // written, so a stray Esc or click must not do it unasked, and Enter
  // answers No: Esc then Enter would otherwise stop it in two keys.
  if (stop_.Requested() || stop_question_open_) return false;
  stop_question_open_ = true;
  stop_question_closed_ = false;
  const Answer a =
      dialogs_.Ask(erasing_ ? "消去中です。中断しますか？" : "書込み中です。中断しますか？",
                   Buttons::YesNo, Icon::Exclamation, Answer::No);
  stop_question_open_ = false;
  // A signal that came while the question was up has ended it already;
  // a write that ended then has closed it: a Yes given after that is for
  // a write that is no more.
  if (stop_.Requested() || !writing_ || stop_question_closed_) return false;
  if (a == Answer::Yes) {
    stop_.Request();
    stop_confirmed_ = true;
  }
  return false;
}

void FlashLogic::EndStopQuestion() {
  if (!stop_question_open_) return;
  stop_question_closed_ = true;
  stop_question_open_ = false;
  dialogs_.CloseQuestion();
}

void FlashLogic::CloseWithoutAsking() {
  // Asked for even when no write runs: the Write command looks at it once
  // its reminder has closed.
  stop_.Request();
  if (writing_) return;
  view_.Close();
}

void FlashLogic::EndBySignal(int signal) {
  if ((writing_ || write_command_) && !signal_status_) signal_status_ = 128 + signal;
  CloseWithoutAsking();
}

std::string FlashLogic::TakeText1AsFlashFile() {
  // Stored as a full path, so that it names the same file whatever folder
  // the next start is in; shown as stored.
  const std::string typed = view_.Text1();
  FlashFileName = AbsolutePathOf(typed);
  if (FlashFileName != typed) view_.SetText1(FlashFileName);
  return FlashFileName;
}

}  // namespace kakikomi::window
