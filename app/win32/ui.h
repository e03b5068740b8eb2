// What the Win32 windows of the program share: twips at the window's DPI,
// the light cyan, the face with Japanese glyphs, the ids of the controls.
#pragma once

#include <windows.h>

#include <string>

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

// A child control at a rectangle in twips, with the face.
HWND Child(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
           double left, double top, double width, double height, HFONT font, DWORD ex_style = 0);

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
