/*
 * Shows the FLASH window, passes its events to the logic object and carries the logic's calls back
 * to the controls. Create makes the menu and the window, and Build adds the controls; a click then
 * goes through Handle and OnCommand to a logic method. Positions and progress lines are kept in
 * twips, so a DPI change can lay everything out again from them. Work from another thread comes in
 * as a posted function, by Post or RunOnWindow. Once destroyed_ is set, those two, Close and the
 * destructor leave the window handle alone.
 */
#include "app/win32/flash_window.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "app/win32/ui.h"
#include "app/win32/wide.h"
#include "chips/chips.h"

namespace kakikomi::win32 {

namespace {

constexpr UINT kPostMessage = WM_APP + 1;  // lParam: a std::function<void()>* to run and free
constexpr wchar_t kClass[] = L"KakikomiFlash";
constexpr wchar_t kPictureClass[] = L"KakikomiPicture1";

// The bar's left edge and size in twips, in the client area.
constexpr double kBarLeft = 1320, kBarTop = 1050, kBarWidth = 3075, kBarHeight = 165;
// The client area: the window's 4485 × 2955 twips less its menu bar.
constexpr double kClientWidth = 4485, kClientHeight = 2640;

void RegisterClasses() {
  RegisterPlainClass(kClass, CyanBrush(),
                     LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
  RegisterPlainClass(kPictureClass, nullptr);
}

}  // namespace

// The constructing thread is recorded as the window's own, so the object has to be made on the
// thread that calls Create and runs the messages; OnWindowThread compares against it.
Win32Flash::Win32Flash(Settings& settings, window::Dialogs& dialogs)
    : logic_(*this, settings, dialogs), thread_(GetCurrentThreadId()) {}

Win32Flash::~Win32Flash() {
  // The window goes first, because its controls still use the fonts and the picture still paints
  // from the bitmap. The DC goes before the bitmap, since GDI does not delete a bitmap that is
  // selected into a DC.
  if (hwnd_ != nullptr && !destroyed_) DestroyWindow(hwnd_);
  if (bar_dc_ != nullptr) DeleteDC(bar_dc_);
  if (bar_bitmap_ != nullptr) DeleteObject(bar_bitmap_);
  if (font_ != nullptr) DeleteObject(font_);
  if (bold_ != nullptr) DeleteObject(bold_);
}

bool Win32Flash::Create(int show) {
  RegisterClasses();
  dpi_ = DpiOf(nullptr);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  HMENU bar = CreateMenu();
  HMENU cpu = CreatePopupMenu();
  // The item ids run on from kIdCpu0 in the order of kChips; OnCommand subtracts kIdCpu0 again to
  // get the chip's index.
  for (int i = 0; i < 4; ++i) {
    AppendMenuW(cpu, MF_STRING, kIdCpu0 + i,
                Wide(std::string(kChips[static_cast<std::size_t>(i)].menu_caption)).c_str());
  }
  AppendMenuW(cpu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(cpu, MF_STRING, kIdFast, L"高速書込み(&F)");
  AppendMenuW(cpu, MF_STRING, kIdVerify, L"書込み後に照合(&V)");
  AppendMenuW(cpu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(cpu, MF_STRING, kIdErase, L"消去(&E)");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(cpu), L"CPU(&C)");
  HMENU set = CreatePopupMenu();
  AppendMenuW(set, MF_STRING, kIdRsset32, L"RS232の設定(&R)...");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(set), L"設定(&S)");

  RECT r{0, 0, Twips(kClientWidth, dpi_), Twips(kClientHeight, dpi_)};
  // The rectangle grows outwards around the client area, so its left and top turn negative and the
  // window's size has to be taken as differences.
  AdjustWindowRectEx(&r, style, TRUE, 0);
  hwnd_ = CreateWindowExW(0, kClass, L"FLASH", style, Twips(1170, dpi_), Twips(1800, dpi_),
                          r.right - r.left, r.bottom - r.top, nullptr, bar,
                          GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) return false;
  // The object's pointer is stored before the procedure is switched to Proc, which finds the
  // object through it. Messages sent during CreateWindowExW go to the class's own procedure and do
  // not reach Handle.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Flash::Proc));
  // The first DPI was asked for without a window; the controls, fonts and bar use that of the
  // window itself, so this stands before Build.
  dpi_ = DpiOf(hwnd_);
  Build();
  ShowWindow(hwnd_, show);
  UpdateWindow(hwnd_);
  return true;
}

HWND Win32Flash::Place(const wchar_t* cls, const std::wstring& text, DWORD style, int id,
                       double left, double top, double width, double height, bool bold,
                       DWORD ex_style) {
  HWND h =
      Child(hwnd_, cls, text, style, id, left, top, width, height, bold ? bold_ : font_, ex_style);
  placed_.push_back({h, left, top, width, height, bold});
  return h;
}

// The fonts come first because Place hands them to each control. Controls are created in tab
// order: file name, file button, write button, End. SetWriteEnabled follows that order when it
// moves the focus from the write button to End.
void Win32Flash::Build() {
  font_ = UiFont(8.5, dpi_);
  bold_ = UiFont(8.5, dpi_, true);
  auto label = [&](int id, const wchar_t* text, double l, double t, double w, double h,
                   DWORD align = SS_LEFT) {
    return Place(L"STATIC", text, align, id, l, t, w, h, false);
  };
  label(-1, L"CPU=", 90, 90, 480, 270);
  Place(L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL, kIdText3_1, 570, 60, 1260, 300, true,
        WS_EX_CLIENTEDGE);
  label(-1, L"CLK=", 2070, 90, 540, 270);
  Place(L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL, kIdText3_0, 2610, 60, 900, 300, false,
        WS_EX_CLIENTEDGE);
  label(-1, L"MHz", 3570, 90, 600, 270);
  label(-1, L"書込みファイル名", 60, 480, 1440, 270);
  Place(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kIdText1, 1530, 450, 2865, 300, false,
        WS_EX_CLIENTEDGE);
  label(-1, L"0", kBarLeft, kBarTop - 240, 600, 225);
  // The scale labels are set from the bar's edges: this one is centred on 1320 + 3075 / 2 =
  // 2857.5, and the next, right-aligned, ends at 1320 + 3075 = 4395, the bar's right end.
  label(kIdLabel1_3, L"64kB", kBarLeft + kBarWidth / 2 - 450, kBarTop - 240, 900, 225, SS_CENTER);
  label(kIdLabel1_4, L"128kB", kBarLeft + kBarWidth - 900, kBarTop - 240, 900, 225, SS_RIGHT);
  label(-1, L"書込みバイト数", 60, kBarTop - 60, 1260, 270);
  picture_ =
      Place(kPictureClass, L"", 0, kIdPicture1, kBarLeft, kBarTop, kBarWidth, kBarHeight, false);
  SetWindowLongPtrW(picture_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(picture_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Flash::PictureProc));
  // The bitmap takes its size from the picture control, so the control must exist by now.
  MakeBar();
  Place(L"EDIT", L"", ES_READONLY | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, kIdText2, 90, 1320,
        4305, 480, false, WS_EX_CLIENTEDGE);
  label(kIdLabel1_7, L"", 90, 1830, 4305, 225);
  Place(L"BUTTON", L"ファイルの指定", WS_TABSTOP | BS_PUSHBUTTON, kIdFile, 90, 2100, 1500, 390,
        false);
  Place(L"BUTTON", L"書込み", WS_TABSTOP | BS_PUSHBUTTON, kIdWrite0, 1680, 2100, 1260, 390, false);
  Place(L"BUTTON", L"End", WS_TABSTOP | BS_PUSHBUTTON, kIdCancel, 3030, 2100, 1260, 390, false);
  SetFocus(Control(kIdWrite0));
}

// Throws away the old bitmap and makes one of the picture's present size, white, then paints the
// kept lines in their first order, so that a later line still covers an earlier one on the same
// column.
void Win32Flash::MakeBar() {
  if (bar_dc_ != nullptr) DeleteDC(bar_dc_);
  if (bar_bitmap_ != nullptr) DeleteObject(bar_bitmap_);
  RECT pr{};
  GetClientRect(picture_, &pr);
  bar_width_ = pr.right;
  bar_height_ = pr.bottom;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = bar_width_;
  // With the top row first in memory, Picture1Pixel can find a pixel at y * width + x; rows of
  // 32-bit pixels need no padding.
  bi.bmiHeader.biHeight = -bar_height_;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bar_bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bar_bits_ = static_cast<uint32_t*>(bits);
  bar_dc_ = CreateCompatibleDC(nullptr);
  SelectObject(bar_dc_, bar_bitmap_);
  RECT r{0, 0, bar_width_, bar_height_};
  FillRect(bar_dc_, &r, WhiteBrush());
  for (const BarLine& line : lines_) PaintLine(line);
  InvalidateRect(picture_, nullptr, FALSE);
}

void Win32Flash::DpiChanged(int dpi, const RECT& suggested) {
  // Another monitor: the same twips at its DPI, in faces made for it.
  dpi_ = dpi;
  // The old fonts are held until each control has been given its new one, as a control goes on
  // drawing with the font it was last sent.
  HFONT old_font = font_, old_bold = bold_;
  font_ = UiFont(8.5, dpi_);
  bold_ = UiFont(8.5, dpi_, true);
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  for (const PlacedControl& c : placed_) {
    SetWindowPos(c.hwnd, nullptr, Twips(c.left, dpi_), Twips(c.top, dpi_), Twips(c.width, dpi_),
                 Twips(c.height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(c.bold ? bold_ : font_), TRUE);
  }
  DeleteObject(old_font);
  DeleteObject(old_bold);
  // Comes after the controls are resized, because the new bitmap is measured from the picture.
  MakeBar();
}

LRESULT CALLBACK Win32Flash::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Win32Flash*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(h, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT Win32Flash::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      // Menu choices and button clicks both carry 0 in the high word; the edit boxes'
      // notifications, such as a changed text, carry other codes and are dropped here.
      if (HIWORD(w) == 0 || HIWORD(w) == BN_CLICKED) OnCommand(LOWORD(w));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The labels stand on the window's cyan; the read-only boxes stay white.
      HWND control = reinterpret_cast<HWND>(l);
      // A read-only edit box asks for its colours with the same message as a label, so the class
      // name has to tell them apart.
      wchar_t cls[16] = {};
      GetClassNameW(control, cls, 16);
      HDC dc = reinterpret_cast<HDC>(w);
      if (lstrcmpiW(cls, L"EDIT") == 0) {
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(WhiteBrush());
      }
      SetBkColor(dc, kCyan);
      return reinterpret_cast<LRESULT>(CyanBrush());
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(CyanBrush());
    case WM_DPICHANGED:
      DpiChanged(HIWORD(w), *reinterpret_cast<const RECT*>(l));
      return 0;
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // TRUE ends the handling here; otherwise the default procedure would put the arrow back.
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // A box or the File dialog takes the keyboard while it is up; the
      // control that had it gets it back, so Tab and Space go on from there.
      if (LOWORD(w) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f != nullptr && IsChild(hwnd_, f)) focus_ = f;
      }
      // The message must still reach DefWindowProcW: on activation it gives this window the focus,
      // which brings WM_SETFOCUS and, through FocusTarget, the remembered control.
      break;
    case WM_SETFOCUS:
      SetFocus(FocusTarget());
      return 0;
    case WM_CLOSE:
      // The logic decides: when CloseAsked gives false, the window stays open.
      if (logic_.CloseAsked()) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      destroyed_ = true;
      // The program ends with its window; a test's windows come and go.
      if (running_) PostQuitMessage(0);
      return 0;
    case kPostMessage: {
      auto* f = reinterpret_cast<std::function<void()>*>(l);
      (*f)();
      delete f;
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, m, w, l);
}

void Win32Flash::OnCommand(int id) {
  if (id >= kIdCpu0 && id < kIdCpu0 + 4) {
    logic_.OnCpuMenu(id - kIdCpu0);
    return;
  }
  switch (id) {
    case kIdFast:
      // The tick does not change by itself on a click; the logic is told the opposite of its
      // present state, and the mark is drawn by SetFastChecked.
      logic_.OnFastWrite(!logic_.FastWrite);
      break;
    case kIdVerify:
      logic_.OnVerifyWrite(!logic_.VerifyWrite);
      break;
    case kIdErase:
      logic_.OnErase();
      break;
    case kIdRsset32:
      logic_.OnSerialSettings();
      break;
    case kIdFile:
      logic_.OnFile();
      break;
    case kIdWrite0:
      logic_.OnWrite();
      break;
    case kIdCancel:
    case IDCANCEL:
      logic_.OnCancel();
      break;
    default:
      break;
  }
}

LRESULT CALLBACK Win32Flash::PictureProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Win32Flash*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (self != nullptr && m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    BitBlt(dc, 0, 0, self->bar_width_, self->bar_height_, self->bar_dc_, 0, 0, SRCCOPY);
    EndPaint(h, &ps);
    return 0;
  }
  // The bitmap covers the whole picture, so erasing the background first would only make it
  // flicker.
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(h, m, w, l);
}

// Rounds down to a whole pixel, at 1440 twips to the inch. At 96 DPI, 1000 twips give 66.67 and so
// column 66; 1004 twips give 66.93 and share that column.
int Win32Flash::Picture1Column(float x_twips) const {
  return static_cast<int>(std::floor(x_twips * static_cast<float>(dpi_) / 1440.0f));
}

COLORREF Win32Flash::Picture1Pixel(int x, int y) const {
  if (bar_bits_ == nullptr || x < 0 || y < 0 || x >= bar_width_ || y >= bar_height_) {
    return CLR_INVALID;
  }
  // GDI may hold drawing calls back in a batch; they must be carried out before the bitmap's
  // memory is read directly.
  GdiFlush();
  const uint32_t p = bar_bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(bar_width_) +
                               static_cast<std::size_t>(x)];
  // The bitmap keeps red in the high byte and COLORREF keeps it in the low one: 0x00FF8000 in
  // memory comes back as RGB(255, 128, 0).
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

void Win32Flash::PaintLine(const BarLine& line) {
  const int column = Picture1Column(line.x_twips);
  if (column < 0 || column >= bar_width_) return;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(line.colour.r, line.colour.g, line.colour.b));
  HGDIOBJ old = SelectObject(bar_dc_, pen);
  MoveToEx(bar_dc_, column, 0, nullptr);
  // LineTo leaves out its end point, so the last row painted is bar_height_ - 1.
  LineTo(bar_dc_, column, bar_height_);
  SelectObject(bar_dc_, old);
  DeleteObject(pen);
  RECT r{column, 0, column + 1, bar_height_};
  InvalidateRect(picture_, &r, FALSE);
}

void Win32Flash::DrawBarLine(float x_twips, window::Colour c) {
  // Kept, so that the bar is drawn again at another DPI.
  lines_.push_back({x_twips, c});
  PaintLine(lines_.back());
}

void Win32Flash::ClearBar() {
  // The kept lines are dropped even when there is no bitmap yet; otherwise the next MakeBar would
  // paint them again.
  lines_.clear();
  if (bar_dc_ == nullptr) return;
  RECT r{0, 0, bar_width_, bar_height_};
  FillRect(bar_dc_, &r, WhiteBrush());
  InvalidateRect(picture_, nullptr, FALSE);
}

void Win32Flash::SetCpuChecked(int index, bool checked) {
  // A search by command id goes into the submenus as well, so the menu bar's handle is enough.
  CheckMenuItem(Menu(), static_cast<UINT>(kIdCpu0 + index),
                MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}
void Win32Flash::SetFastChecked(bool checked) {
  CheckMenuItem(Menu(), kIdFast, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}
void Win32Flash::SetVerifyChecked(bool checked) {
  CheckMenuItem(Menu(), kIdVerify, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}
void Win32Flash::SetEraseEnabled(bool enabled) {
  EnableMenuItem(Menu(), kIdErase, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}
void Win32Flash::SetWriteEnabled(bool enabled) {
  HWND write = Control(kIdWrite0);
  HWND end = Control(kIdCancel);
  // GetFocus tells of this window's controls only while it is active; when a box is in front,
  // focus_ holds the control that will get the keyboard back.
  const bool active = GetActiveWindow() == hwnd_;
  if (!enabled) {
    // A disabled button keeps no keyboard: the focus goes on to End, as
    // the tab order has it, and comes back when the write is over.
    write_had_focus_ = (active ? GetFocus() : focus_) == write;
    if (write_had_focus_) Refocus(end);
    EnableWindow(write, FALSE);
    return;
  }
  // Enabled before the focus returns, since a disabled button cannot take it. The focus comes back
  // only if it is still on End; a user who has moved elsewhere stays there.
  EnableWindow(write, TRUE);
  // Space after the write must not press End and end the program.
  if (write_had_focus_ && (active ? GetFocus() : focus_) == end) Refocus(write);
  write_had_focus_ = false;
}

// The choice is remembered in either case, but the keyboard is moved only while this window is
// active, so a box in front keeps it.
void Win32Flash::Refocus(HWND control) {
  focus_ = control;
  if (GetActiveWindow() == hwnd_) SetFocus(control);
}

// Takes the remembered control if it still exists and is enabled, else the write button, else End,
// which stands in while a write has the button disabled.
HWND Win32Flash::FocusTarget() const {
  if (focus_ != nullptr && IsWindow(focus_) && IsWindowEnabled(focus_)) return focus_;
  HWND write = Control(kIdWrite0);
  return IsWindowEnabled(write) ? write : Control(kIdCancel);
}
std::string Win32Flash::Text1() const { return Utf8(TextOf(Control(kIdText1))); }
void Win32Flash::SetText1(const std::string& text) {
  SetWindowTextW(Control(kIdText1), Wide(text).c_str());
}
void Win32Flash::SetText2(const std::string& text) {
  SetWindowTextW(Control(kIdText2), WithCrLf(Wide(text)).c_str());
}
void Win32Flash::AppendText2(const std::string& line) {
  std::wstring now = TextOf(Control(kIdText2));
  // The break goes in front of the new line and not after it, so an empty box gets no blank first
  // line and the last line stays open for ReplaceLastText2Line.
  if (!now.empty()) now += L"\r\n";
  SetWindowTextW(Control(kIdText2), (now + WithCrLf(Wide(line))).c_str());
}
void Win32Flash::ReplaceLastText2Line(const std::string& line) {
  std::wstring now = TextOf(Control(kIdText2));
  const auto at = now.rfind(L"\r\n");
  // Keeps the text up to and including the last line break: with "a\r\nb" and the new line "c",
  // the break is at 1, three characters stay, and the box shows "a\r\nc". Text without a break is
  // replaced whole.
  now = (at == std::wstring::npos ? std::wstring() : now.substr(0, at + 2)) + Wide(line);
  SetWindowTextW(Control(kIdText2), now.c_str());
}
void Win32Flash::SetText3_0(const std::string& text) {
  SetWindowTextW(Control(kIdText3_0), Wide(text).c_str());
}
void Win32Flash::SetText3_1(const std::string& text) {
  SetWindowTextW(Control(kIdText3_1), Wide(text).c_str());
}
void Win32Flash::SetScale(const std::string& middle, const std::string& end) {
  SetWindowTextW(Control(kIdLabel1_3), Wide(middle).c_str());
  SetWindowTextW(Control(kIdLabel1_4), Wide(end).c_str());
}
void Win32Flash::SetRate(const std::string& text) {
  SetWindowTextW(Control(kIdLabel1_7), Wide(text).c_str());
}
// busy_ is set before the pointer is touched: putting the pointer where it already is makes
// Windows send WM_SETCURSOR, and Handle chooses the shape by busy_.
void Win32Flash::SetBusy(bool busy) {
  busy_ = busy;
  POINT p;
  GetCursorPos(&p);
  SetCursorPos(p.x, p.y);  // the pointer takes its new form at once
}
void Win32Flash::Close() {
  // Sent, not posted, so the logic has been asked and the window is gone or kept by the time this
  // returns.
  if (hwnd_ != nullptr && !destroyed_) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}
bool Win32Flash::OnWindowThread() const { return GetCurrentThreadId() == thread_; }
void Win32Flash::Post(std::function<void()> f) {
  // The function lives on the heap until its message is handled. Once posted it belongs to the
  // kPostMessage case, which runs and deletes it; if the post fails it is deleted here without
  // being run.
  auto* held = new std::function<void()>(std::move(f));
  if (destroyed_ || !PostMessageW(hwnd_, kPostMessage, 0, reinterpret_cast<LPARAM>(held))) {
    delete held;
  }
}
// Meant for a thread other than the window's: called on the window's own thread it would wait for
// a message that only that thread can handle.
void Win32Flash::RunOnWindow(const std::function<void()>& f) {
  // Posted, not sent: the boxes f may show then run as the window's own
  // (a message box inside a sent message's handler does not come up in
  // front), and the write waits here until f has run.
  if (destroyed_) return;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  // Capturing by reference holds because the caller stays in this function until done is set. The
  // notice is given under the lock, so the caller cannot wake and destroy cv while notify_all is
  // still using it.
  auto* held = new std::function<void()>([&] {
    f();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_all();
  });
  if (!PostMessageW(hwnd_, kPostMessage, 0, reinterpret_cast<LPARAM>(held))) {
    delete held;
    return;
  }
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [&] { return done; });
}

bool Win32Flash::TakeKey(const MSG& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE &&
      (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) {
    logic_.OnCancel();
    return true;
  }
  return false;
}

int Win32Flash::RunMessages() {
  // From here on WM_DESTROY also posts the quit message that ends this loop.
  running_ = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Esc is taken before IsDialogMessageW, which would otherwise turn it into an IDCANCEL
    // command; that call is there for moving between the controls by Tab.
    if (TakeKey(msg)) continue;
    if (!destroyed_ && IsDialogMessageW(hwnd_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// Returns as soon as the queue is empty, without waiting. running_ stays as it was, so a window
// destroyed here under a test posts no quit, and destroyed_ gives the answer.
bool Win32Flash::RunPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    if (TakeKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return !destroyed_;
}

}  // namespace kakikomi::win32
