// The window's modal questions (app/logic/dialogs.h) answered with Win32's
// own message boxes and Open dialog, and the Win32 forms of RS232の設定 and
// VALUE SET. A test overrides the boxes to answer from a script.
#pragma once

#include <windows.h>

#include <vector>

#include "app/logic/dialogs.h"
#include "app/logic/rsset32_model.h"
#include "app/logic/valset_model.h"
#include "app/win32/ui.h"

namespace kakikomi::win32 {

class Win32Dialogs : public window::Dialogs {
 public:
  // The window the boxes stand over when no dialog of ours is up.
  void SetMainWindow(HWND window) { main_ = window; }
  HWND Owner() const;

  Answer Message(const std::string& text, Buttons buttons, Icon icon) override;
  Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) override;
  Answer MessageWithDetail(const std::string& text, const std::string& detail,
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
  Answer AskWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                       Icon icon, Answer by_enter) override;
  void CloseQuestion() override;
  std::optional<std::string> OpenFile(const std::string& title,
                                      const std::vector<window::FileFilter>& filters,
                                      const std::string& initial_name) override;
  void SerialSettings(window::Rsset32Model& model) override;
  void ValueEntry(window::ValsetModel& model) override;
  void Beep() override;

 protected:
  // The message box itself: text and detail, buttons, icon, what Enter gives;
  // closable: CloseQuestion may close it.
  virtual Answer Box(const std::string& text, const std::string& detail, Buttons buttons, Icon icon,
                     Answer by_enter, bool closable);

 private:
  HWND main_ = nullptr;
};

// A dialog window of the program: made shown by the dialog that derives
// from it; Run() holds the owner disabled until it closes. Its controls are
// laid out in twips and again at a DPI change; the close box closes it. A
// test drives its controls by messages.
class ModalDialog {
 public:
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;
  HWND hwnd() const { return hwnd_; }
  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  bool Done() const { return done_; }
  void Run();

 protected:
  explicit ModalDialog(HWND owner) : owner_(owner) {}
  virtual ~ModalDialog();
  // The window, its client area width × height twips at left, top.
  void Make(const wchar_t* caption, double width, double height, double left, double top);
  // What the dialog itself does not take.
  virtual LRESULT Handle(UINT m, WPARAM w, LPARAM l);

  HWND owner_;
  HWND hwnd_ = nullptr;
  TwipsLayout layout_{9};
  bool done_ = false;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
};

// RS232の設定 as a Win32 window on its model.
class Rsset32Window final : public ModalDialog {
 public:
  Rsset32Window(window::Rsset32Model& model, HWND owner);

 private:
  LRESULT Handle(UINT m, WPARAM w, LPARAM l) override;
  void ShowDeviceOf(int port);
  void TakeDevice();
  void OnOk();

  window::Rsset32Model& model_;
  int device_shown_for_ = -1;
};

// VALUE SET as a Win32 window on its model.
class ValsetWindow final : public ModalDialog {
 public:
  ValsetWindow(window::ValsetModel& model, HWND owner);

 private:
  LRESULT Handle(UINT m, WPARAM w, LPARAM l) override;

  window::ValsetModel& model_;
};

}  // namespace kakikomi::win32
