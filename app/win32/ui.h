// What the Win32 windows of the program share: twips at the window's DPI,
// the light cyan, the face with Japanese glyphs, the ids of the controls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kakikomi::win32 {

// The DPI a window is drawn at (the monitor's where the system tells it).
int DpiOf(HWND window);
inline int Twips(double twips, int dpi) { return MulDiv(static_cast<int>(twips), dpi, 1440); }

inline constexpr COLORREF kCyan = RGB(128, 255, 255);
HBRUSH CyanBrush();
HBRUSH WhiteBrush();

// The UI face at point_size for dpi: the system's message font where it has
// Japanese glyphs (Meiryo UI, Yu Gothic UI, MS UI Gothic), else a face that
// has them (Noto Sans CJK JP, as Wine finds it through fontconfig).
HFONT UiFont(double point_size, int dpi, bool bold = false);

// A window class of the program's own, its messages left to DefWindowProc
// until the window that uses it takes them over; registered once.
void RegisterPlainClass(const wchar_t* name, HBRUSH background, HICON icon = nullptr);

// A child control at a rectangle in twips, with the face.
HWND Child(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
           double left, double top, double width, double height, HFONT font, DWORD ex_style = 0);

// A dialog's controls in twips with its face, kept so that the dialog lays
// itself out again when it is moved to a monitor of another DPI.
class TwipsLayout {
 public:
  explicit TwipsLayout(double point_size) : point_size_(point_size) {}
  ~TwipsLayout();
  TwipsLayout(const TwipsLayout&) = delete;
  TwipsLayout& operator=(const TwipsLayout&) = delete;
  // A control of the dialog, as Child makes it, in the dialog's face.
  HWND Add(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
           double left, double top, double width, double height, DWORD ex_style = 0);
  // WM_DPICHANGED: the dialog at the rectangle the system suggests, every
  // control at its twips for dpi, in a face made for it.
  void DpiChanged(HWND dialog, int dpi, const RECT& suggested);

 private:
  struct Placed {
    HWND hwnd;
    double left, top, width, height;
  };
  double point_size_;
  HFONT font_ = nullptr;
  std::vector<Placed> placed_;
};

// Control ids of the Flash window, its menu and its dialogs; the tests drive
// them by these.
enum Id : int {
  kIdCpu0 = 100,  // ..103: C_Num(0)..C_Num(3)
  kIdFast = 110,
  kIdVerify = 111,
  kIdErase = 112,
  kIdRsset32 = 120,
  kIdFile = 200,
  kIdWrite0 = 201,
  kIdCancel = 202,
  kIdText1 = 210,
  kIdText2 = 211,
  kIdText3_0 = 212,
  kIdText3_1 = 213,
  kIdLabel1_3 = 223,
  kIdLabel1_4 = 224,
  kIdLabel1_7 = 227,
  kIdPicture1 = 230,
  // RS232の設定
  kIdRsSet0 = 300,  // ..305: RSSet(0)..RSSet(5)
  kIdRsDev = 310,
  kIdCmdSet0 = 320,
  kIdRsCancel = 321,
  // VALUE SET
  kIdCommand1_0 = 400,
  kIdCommand1_1 = 401,
  kIdValText1 = 402,
};

}  // namespace kakikomi::win32
