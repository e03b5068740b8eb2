/*
 * Turns sizes in twips and points into pixels at a window's DPI, and makes the brushes, fonts,
 * window classes and child controls that use them. The brushes, the chosen face and the looked-up
 * DPI function are found once and shared for the life of the process. A TwipsLayout builds its
 * controls through Child and remembers their rectangles in twips, so a change of DPI is computed
 * from the original sizes, not from pixels already rounded.
 */
#include "app/win32/ui.h"

#include <array>

namespace kakikomi::win32 {

int DpiOf(HWND window) {
  // GetDpiForWindow is Windows 10's; older systems and Wine without it
  // give the screen's DPI.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time, since a direct import would keep the program from loading where
  // user32.dll lacks it.
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi != nullptr && window != nullptr) {
    const UINT dpi = get_dpi(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

HBRUSH CyanBrush() {
  // Made on the first call and shared by later callers, so none of them may delete it.
  static HBRUSH brush = CreateSolidBrush(kCyan);
  return brush;
}
HBRUSH WhiteBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

namespace {

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration: one match is enough.
  return 0;
}

bool HasFace(const wchar_t* face) {
  LOGFONTW lf{};
  lf.lfCharSet = SHIFTJIS_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  HDC dc = GetDC(nullptr);
  bool found = false;
  EnumFontFamiliesExW(dc, &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  if (!found) {
    // The first pass asks for the face with the Japanese character set; this one takes it with
    // any, so true may mean just that the face is installed.
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  }
  ReleaseDC(nullptr, dc);
  return found;
}

const wchar_t* JapaneseFace() {
  static const wchar_t* face = [] {
    static constexpr std::array<const wchar_t*, 6> kFaces{L"Meiryo UI",    L"Yu Gothic UI",
                                                          L"MS UI Gothic", L"Noto Sans CJK JP",
                                                          L"IPAGothic",    L"MS Shell Dlg 2"};
    // Order is preference; the last name is returned even when no face was found, leaving the
    // choice to the font mapper.
    for (const wchar_t* f : kFaces) {
      if (HasFace(f)) return f;
    }
    return kFaces.back();
  }();
  return face;
}

}  // namespace

HFONT UiFont(double point_size, int dpi, bool bold) {
  LOGFONTW lf{};
  // Negative asks for character height, not cell height. Tenths of a point keep fractions: 9 pt at
  // 96 DPI gives 90 * 96 / 720 = 12, so -12.
  lf.lfHeight = -MulDiv(static_cast<int>(point_size * 10), dpi, 720);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(lf.lfFaceName, JapaneseFace(), LF_FACESIZE);
  // The caller owns the font and must delete it.
  return CreateFontIndirectW(&lf);
}

void RegisterPlainClass(const wchar_t* name, HBRUSH background, HICON icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

HWND Child(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
           double left, double top, double width, double height, HFONT font, DWORD ex_style) {
  const int dpi = DpiOf(parent);
  HWND h = CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                           Twips(left, dpi), Twips(top, dpi), Twips(width, dpi), Twips(height, dpi),
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  if (h != nullptr && font != nullptr)
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return h;
}

TwipsLayout::~TwipsLayout() {
  if (font_ != nullptr) DeleteObject(font_);
}

HWND TwipsLayout::Add(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style,
                      int id, double left, double top, double width, double height,
                      DWORD ex_style) {
  // Made at the first control, when there is a window to take the DPI from.
  if (font_ == nullptr) font_ = UiFont(point_size_, DpiOf(dialog));
  HWND h = Child(dialog, cls, text, style, id, left, top, width, height, font_, ex_style);
  if (h != nullptr) placed_.push_back({h, left, top, width, height});
  return h;
}

void TwipsLayout::DpiChanged(HWND dialog, int dpi, const RECT& suggested) {
  HFONT old = font_;
  font_ = UiFont(point_size_, dpi);
  SetWindowPos(dialog, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  for (const Placed& c : placed_) {
    SetWindowPos(c.hwnd, nullptr, Twips(c.left, dpi), Twips(c.top, dpi), Twips(c.width, dpi),
                 Twips(c.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  // Deleted last, because controls keep using the old font until WM_SETFONT gives them the new
  // one.
  if (old != nullptr) DeleteObject(old);
}

}  // namespace kakikomi::win32
