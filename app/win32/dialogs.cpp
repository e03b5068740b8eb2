/*
 * Shows the program's messages, questions, file choice and two entry dialogs with plain Win32
 * calls. The message calls meet in Box, which wraps MessageBoxW; for a question that may be closed
 * from outside, a thread hook notes the box's window so that CloseQuestion can press its button.
 * The entry dialogs derive from ModalDialog: the constructor makes the window and its controls,
 * Run pumps messages until done_ is set, and the destructor removes the window. Messages reach the
 * derived Handle first, and what it does not take falls through to the base.
 */
#include "app/win32/dialogs.h"

// After windows.h (from dialogs.h), which it needs for its types.
// clang-format off
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <array>

#include "app/win32/ui.h"
#include "app/win32/wide.h"

namespace kakikomi::win32 {

namespace {

constexpr wchar_t kDialogClass[] = L"KakikomiDialog";

void RegisterDialogClass() { RegisterPlainClass(kDialogClass, CyanBrush()); }

// Holds owner disabled and runs the messages until done: the window is modal.
void RunModal(HWND dialog, HWND owner, const bool& done) {
  // A disabled owner takes no mouse or keyboard input, which is what makes the dialog modal.
  if (owner != nullptr) EnableWindow(owner, FALSE);
  MSG msg;
  bool quit = false;
  WPARAM quit_code = 0;
  // done refers to the dialog's own done_, which its Handle sets while a message is being
  // dispatched, so the loop ends right after that message.
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = true;
      quit_code = msg.wParam;
      break;
    }
    // Turns Tab, Enter and Esc into focus moves and WM_COMMAND messages with IDOK or IDCANCEL,
    // which the Handle methods rely on. A message it has used must not be dispatched again.
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled while the dialog still exists. Were the dialog destroyed first, Windows
  // would find the owner disabled and could bring another program's window to the front.
  if (owner != nullptr) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  // This loop has swallowed WM_QUIT, so it is posted again with the same code for the loop outside
  // to end as well.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

// The box CloseQuestion may close is found as it is made.
thread_local HHOOK box_hook = nullptr;
// Null until the hook has seen a box activated; from then on the first one is kept, so a box
// opened above it does not take its place.
thread_local HWND box_made = nullptr;

LRESULT CALLBACK BoxHook(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE && box_made == nullptr) {
    HWND h = reinterpret_cast<HWND>(w);
    // A longer class name is cut to 15 characters, which still cannot equal the six of the
    // system's dialog class.
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    if (lstrcmpW(cls, L"#32770") == 0) box_made = h;
  }
  return CallNextHookEx(box_hook, code, w, l);
}

}  // namespace

// The active window is this thread's only. A disabled one is passed over, since it already stands
// under some modal window.
HWND Win32Dialogs::Owner() const {
  HWND active = GetActiveWindow();
  if (active != nullptr && IsWindowEnabled(active)) return active;
  return main_;
}

Answer Win32Dialogs::Message(const std::string& text, Buttons buttons, Icon icon) {
  return Box(text, {}, buttons, icon, window::FirstAnswerOf(buttons), false);
}
Answer Win32Dialogs::Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) {
  return Box(text, {}, buttons, icon, by_enter, true);
}
Answer Win32Dialogs::MessageWithDetail(const std::string& text, const std::string& detail,
                                       Buttons buttons, Icon icon) {
  return Box(text, detail, buttons, icon, window::FirstAnswerOf(buttons), false);
}
Answer Win32Dialogs::AskWithDetail(const std::string& text, const std::string& detail,
                                   Buttons buttons, Icon icon, Answer by_enter) {
  return Box(text, detail, buttons, icon, by_enter, false);
}

Answer Win32Dialogs::Box(const std::string& text, const std::string& detail, Buttons buttons,
                         Icon icon, Answer by_enter, bool closable) {
  // A message box has one text: the second follows the first after a
  // blank line.
  std::wstring shown = WithCrLf(Wide(text));
  if (!detail.empty()) shown += L"\r\n\r\n" + WithCrLf(Wide(detail));
  // Also keeps this thread's other top-level windows from being used when Owner gives null.
  UINT type = MB_TASKMODAL;
  switch (buttons) {
    case Buttons::Ok:
      type |= MB_OK;
      break;
    case Buttons::YesNo:
      // Windows names the default button by its place, not its meaning: No is the second here.
      // Below, Retry is second, Ignore third, and whatever else is asked for falls to Abort.
      type |= MB_YESNO | (by_enter == Answer::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
      break;
    case Buttons::AbortRetryIgnore:
      type |= MB_ABORTRETRYIGNORE | (by_enter == Answer::Retry    ? MB_DEFBUTTON2
                                     : by_enter == Answer::Ignore ? MB_DEFBUTTON3
                                                                  : MB_DEFBUTTON1);
      break;
  }
  if (icon == Icon::Exclamation) type |= MB_ICONEXCLAMATION;
  if (closable) {
    // Cleared before the hook is set, because BoxHook takes a window only while this is null.
    box_made = nullptr;
    box_hook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
  }
  const int pressed =
      MessageBoxW(Owner(), shown.c_str(), Wide(window::kMessageCaption).c_str(), type);
  if (closable) {
    // The hook may be gone already, as CloseQuestion removes it itself; it must not be removed
    // twice.
    if (box_hook != nullptr) UnhookWindowsHookEx(box_hook);
    box_hook = nullptr;
    box_made = nullptr;
  }
  switch (pressed) {
    case IDYES:
      return Answer::Yes;
    case IDNO:
      return Answer::No;
    case IDABORT:
      return Answer::Abort;
    case IDRETRY:
      return Answer::Retry;
    case IDIGNORE:
      return Answer::Ignore;
    // Takes in OK and also the 0 MessageBoxW returns when it cannot show the box, so a failed
    // question counts as No or Abort, not as consent.
    default:
      if (buttons == Buttons::YesNo) return Answer::No;
      if (buttons == Buttons::AbortRetryIgnore) return Answer::Abort;
      return Answer::Ok;
  }
}

void Win32Dialogs::CloseQuestion() {
  // The innermost box this thread has open that CloseQuestion may close.
  // No other box is taken for it once it is closed.
  if (box_hook != nullptr) UnhookWindowsHookEx(box_hook);
  box_hook = nullptr;
  if (box_made != nullptr && IsWindow(box_made)) {
    // Forgotten before the message is sent: SendMessageW runs the box's handling at once, and a
    // further call from there finds nothing left to close.
    HWND h = box_made;
    box_made = nullptr;
    // As a press of いいえ: the box hides at once, before the next one opens.
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
  }
}

std::optional<std::string> Win32Dialogs::OpenFile(const std::string& title,
                                                  const std::vector<window::FileFilter>& filters,
                                                  const std::string& initial_name) {
  // Pairs of name and pattern list, each ended by a null, with one more null closing the whole. A
  // filter N with the patterns *.a and *.b becomes N, null, *.a;*.b, null.
  std::wstring filter;
  for (const window::FileFilter& f : filters) {
    filter += Wide(f.name);
    filter += L'\0';
    std::wstring patterns;
    for (const std::string& p : f.patterns) {
      if (!patterns.empty()) patterns += L';';
      patterns += Wide(p == "*" ? std::string("*.*") : p);
    }
    filter += patterns;
    filter += L'\0';
  }
  filter += L'\0';
  std::wstring file(32768, L'\0');
  // A question mark cannot stand in a Windows file name, so this placeholder opens the dialog with
  // an empty name box.
  const std::wstring initial = initial_name == "???" ? std::wstring() : Wide(initial_name);
  std::copy(initial.begin(), initial.end(), file.begin());
  const std::wstring caption = Wide(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Owner();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = caption.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
  // Cancelling and a failure of the dialog look the same to the caller: no name.
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  // Cuts the buffer at the first null; otherwise the name would carry the rest of the 32768
  // characters with it.
  file.resize(wcslen(file.c_str()));
  return Utf8(file);
}

void Win32Dialogs::SerialSettings(window::Rsset32Model& model) {
  Rsset32Window dialog(model, Owner());
  dialog.Run();
}

void Win32Dialogs::ValueEntry(window::ValsetModel& model) {
  ValsetWindow dialog(model, Owner());
  dialog.Run();
}

void Win32Dialogs::Beep() { MessageBeep(MB_OK); }

// --- the dialogs' window ---

void ModalDialog::Make(const wchar_t* caption, double width, double height, double left,
                       double top) {
  RegisterDialogClass();
  // There is no window yet to ask, so the owner's resolution sets the size and the place.
  const int dpi = DpiOf(owner_);
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // The size asked for is that of the inside. The call widens the rectangle by caption and
  // borders, which can make left and top negative, hence the differences below.
  RECT r{0, 0, Twips(width, dpi), Twips(height, dpi)};
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  hwnd_ = CreateWindowExW(ex_style, kDialogClass, caption, style, Twips(left, dpi), Twips(top, dpi),
                          r.right - r.left, r.bottom - r.top, owner_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  // The pointer is stored before Proc is put in, so Proc finds its dialog from the first message
  // on. Messages sent during creation went to the class's own procedure, as hwnd_ was not set yet.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ModalDialog::Proc));
}

ModalDialog::~ModalDialog() {
  // The window may be gone already, since Windows destroys an owned window together with its
  // owner.
  if (IsWindow(hwnd_)) {
    // The derived dialog is gone: its last messages go to the window class.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void ModalDialog::Run() { RunModal(hwnd_, owner_, done_); }

LRESULT CALLBACK ModalDialog::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // Null once the destructor has cleared the pointer; the messages of the destruction end here.
  if (self == nullptr) return DefWindowProcW(h, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT ModalDialog::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_DPICHANGED:
      layout_.DpiChanged(hwnd_, HIWORD(w), *reinterpret_cast<const RECT*>(l));
      return 0;
    // Only ends the loop. The window lives on until the destructor, after RunModal has enabled the
    // owner again, and the model's Ok is not called.
    case WM_CLOSE:
      done_ = true;
      return 0;
    default:
      return DefWindowProcW(hwnd_, m, w, l);
  }
}

// --- RS232の設定 ---

Rsset32Window::Rsset32Window(window::Rsset32Model& model, HWND owner)
    : ModalDialog(owner), model_(model) {
  Make(L"RS232の設定", 3525, 2580, 3870, 1305);
  for (int i = 0; i < 6; ++i) {
    const window::Rsset32List& info = window::Rsset32Lists()[static_cast<std::size_t>(i)];
    // Three lists to a row: for i = 4, column 1 of row 1, left is 90 + 1140 = 1230 and top is 60 +
    // 660 = 720.
    const double left = 90 + (i % 3) * 1140;
    const double top = 60 + (i / 3) * 660;
    layout_.Add(hwnd_, L"STATIC", Wide(info.label), SS_LEFT, -1, left, top, 1080, 240);
    // The height of 2400 covers the opened list; the closed box takes its height from the font.
    HWND list = layout_.Add(hwnd_, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                            kIdRsSet0 + i, left, top + 255, 1080, 2400);
    for (const char* item : info.items) {
      SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    }
    // An index of -1 clears the selection, and CB_GETCURSEL gives -1 back for it when OnOk
    // collects the choices.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(model_.Selected(i)), 0);
  }
  layout_.Add(hwnd_, L"STATIC", L"デバイス", SS_LEFT, -1, 90, 1380, 3360, 240);
  HWND dev =
      layout_.Add(hwnd_, L"COMBOBOX", L"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP | WS_VSCROLL,
                  kIdRsDev, 90, 1635, 3360, 2400);
  for (const window::DeviceItem& item : model_.DeviceItems()) {
    SendMessageW(dev, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item.text).c_str()));
  }
  // Needs both the port list with its selection and the device box to be there already.
  ShowDeviceOf(
      static_cast<int>(SendMessageW(Control(kIdRsSet0 + window::kPortList), CB_GETCURSEL, 0, 0)));
  layout_.Add(hwnd_, L"BUTTON", L"設定", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdCmdSet0, 1320, 2100,
              1020, 390);
  layout_.Add(hwnd_, L"BUTTON", L"ｷｬﾝｾﾙ", BS_PUSHBUTTON | WS_TABSTOP, kIdRsCancel, 2460, 2100, 1020,
              390);
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(Control(kIdCmdSet0));
}

LRESULT Rsset32Window::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      if (id == IDOK || (id == kIdCmdSet0 && code == BN_CLICKED)) {
        OnOk();
      } else if (id == kIdRsCancel && code == BN_CLICKED) {
        done_ = true;
      } else if (id == kIdRsSet0 + window::kPortList && code == CBN_SELCHANGE) {
        // Taken first, while the box still holds the old port's text and device_shown_for_ still
        // names that port. The other way round, a device just typed would be overwritten and lost.
        TakeDevice();
        ShowDeviceOf(static_cast<int>(SendMessageW(reinterpret_cast<HWND>(l), CB_GETCURSEL, 0, 0)));
      } else if (id == kIdRsDev && code == CBN_SELCHANGE) {
        // An item shows who holds its device; what is kept is the name.
        const auto i = SendMessageW(reinterpret_cast<HWND>(l), CB_GETCURSEL, 0, 0);
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (i >= 0 && static_cast<std::size_t>(i) < model_.DeviceItems().size()) {
          // The notice comes before the list writes the chosen text into the box, so a name set
          // here would be overwritten. The posted message carries the index and is handled after
          // that.
          PostMessageW(hwnd_, WM_APP, static_cast<WPARAM>(i), 0);
        }
      }
      // Esc (IDCANCEL) does not leave this dialog: only its buttons and the
      // close box do.
      return 0;
    }
    case WM_APP: {
      // After the list has put the item's text into its box.
      const auto i = static_cast<std::size_t>(w);
      if (i < model_.DeviceItems().size()) {
        SetWindowTextW(Control(kIdRsDev), Wide(model_.DeviceItems()[i].name).c_str());
      }
      return 0;
    }
    // The brush fills the label and the background colour lies behind its letters; both have to be
    // white for an even field.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(w);
      SetBkColor(dc, RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(WhiteBrush());
    }
    default:
      break;
  }
  return ModalDialog::Handle(m, w, l);
}

void Rsset32Window::ShowDeviceOf(int port) {
  // Ports 0 to 2 have a device to edit. For another index, such as -1 for no selection, this
  // becomes -1, the box is disabled and TakeDevice stores nothing.
  device_shown_for_ = port >= 0 && port < 3 ? port : -1;
  HWND dev = Control(kIdRsDev);
  EnableWindow(dev, device_shown_for_ >= 0);
  SetWindowTextW(dev, Wide(model_.DeviceOf(port)).c_str());
}

void Rsset32Window::TakeDevice() {
  if (device_shown_for_ >= 0) model_.SetDevice(device_shown_for_, Utf8(TextOf(Control(kIdRsDev))));
}

void Rsset32Window::OnOk() {
  // The device on show has not been stored yet if the port was not changed after the edit, so it
  // goes to the model before Ok.
  TakeDevice();
  std::array<int, 6> chosen{};
  for (int i = 0; i < 6; ++i) {
    chosen[static_cast<std::size_t>(i)] =
        static_cast<int>(SendMessageW(Control(kIdRsSet0 + i), CB_GETCURSEL, 0, 0));
  }
  // When the model refuses the choices the window stays open with them.
  if (model_.Ok(chosen)) done_ = true;
}

// --- VALUE SET ---

ValsetWindow::ValsetWindow(window::ValsetModel& model, HWND owner)
    : ModalDialog(owner), model_(model) {
  Make(L"VALUE SET", 3030, 1170, 4380, 1740);
  for (int i = 0; i < 3; ++i) {
    // The three rows start at 60, 300 and 540 twips, each as high as the step between them.
    layout_.Add(hwnd_, L"STATIC", Wide(model_.Labels()[static_cast<std::size_t>(i)]), SS_LEFT, -1,
                90, 60 + i * 240, 1950, 240);
  }
  layout_.Add(hwnd_, L"BUTTON", L"設定", BS_PUSHBUTTON | WS_TABSTOP, kIdCommand1_0, 2070, 60, 900,
              330);
  layout_.Add(hwnd_, L"BUTTON", L"ｷｬﾝｾﾙ", BS_PUSHBUTTON | WS_TABSTOP, kIdCommand1_1, 2070, 420, 900,
              330);
  HWND text1 = layout_.Add(hwnd_, L"EDIT", Wide(model_.Offered()), WS_TABSTOP | ES_AUTOHSCROLL,
                           kIdValText1, 90, 810, 2880, 300, WS_EX_CLIENTEDGE);
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(text1);
  // Start and end positions: a length of 3 marks characters 0 to 2, which the first key typed
  // replaces.
  SendMessageW(text1, EM_SETSEL, 0, model_.SelectLength());
}

LRESULT ValsetWindow::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      // Enter in Text1 (IDOK) and 設定 take the entry; ｷｬﾝｾﾙ and Esc
      // (IDCANCEL) leave the value as offered.
      if (id == IDOK || (id == kIdCommand1_0 && code == BN_CLICKED)) {
        // The text is read while the window still exists, and the dialog closes whatever the entry
        // was.
        model_.Ok(Utf8(TextOf(Control(kIdValText1))));
        done_ = true;
      } else if (id == IDCANCEL || (id == kIdCommand1_1 && code == BN_CLICKED)) {
        done_ = true;
      }
      return 0;
    }
    // The letters are drawn without a background of their own, over the same cyan the window class
    // is registered with.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(w);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(CyanBrush());
    }
    default:
      break;
  }
  return ModalDialog::Handle(m, w, l);
}

}  // namespace kakikomi::win32
