// Flash, the main window drawn with Win32 itself: the view of the window's
// logic (app/logic/flash_logic.h), which holds its state and every command.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/logic/flash_logic.h"
#include "app/logic/view.h"

namespace kakikomi::win32 {

class Win32Flash final : public window::FlashView {
 public:
  Win32Flash(Settings& settings, window::Dialogs& dialogs);
  ~Win32Flash() override;
  Win32Flash(const Win32Flash&) = delete;
  Win32Flash& operator=(const Win32Flash&) = delete;

  // Makes the window (shown as show says); false when the system would not.
  bool Create(int show = SW_SHOWNORMAL);
  HWND hwnd() const { return hwnd_; }
  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  HMENU Menu() const { return GetMenu(hwnd_); }
  bool Destroyed() const { return destroyed_; }
  window::FlashLogic& logic() { return logic_; }

  // Picture1's pixels, as drawn: the column a place in twips falls on, and
  // the colour of a pixel.
  int Picture1Column(float x_twips) const;
  int Picture1Width() const { return bar_width_; }
  int Picture1Height() const { return bar_height_; }
  int Dpi() const { return dpi_; }
  COLORREF Picture1Pixel(int x, int y) const;

  // Runs the window's messages until it is gone; Esc presses End from any
  // of its controls. Gives the exit status the quit carried.
  int RunMessages();
  // Runs the messages waiting now, for a test: false once the window is gone.
  bool RunPending();
  // Esc, from wherever the focus is in the window, presses End.
  bool TakeKey(const MSG& msg);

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
  void Close() override;
  bool OnWindowThread() const override;
  void Post(std::function<void()> f) override;
  void RunOnWindow(const std::function<void()>& f) override;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PictureProc(HWND h, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  void Build();
  // A child control at a rectangle in twips, kept to be placed again when
  // the DPI changes.
  HWND Place(const wchar_t* cls, const std::wstring& text, DWORD style, int id, double left,
             double top, double width, double height, bool bold, DWORD ex_style = 0);
  // Picture1's bitmap at its present size, with the lines drawn so far.
  void MakeBar();
  void DpiChanged(int dpi, const RECT& suggested);
  struct BarLine {
    float x_twips;
    window::Colour colour;
  };
  void PaintLine(const BarLine& line);
  void OnCommand(int id);
  void Refocus(HWND control);
  HWND FocusTarget() const;

  window::FlashLogic logic_;
  HWND hwnd_ = nullptr;
  HWND picture_ = nullptr;
  DWORD thread_ = 0;
  bool destroyed_ = false;
  bool running_ = false;  // RunMessages runs the program's loop
  bool busy_ = false;
  // The control that gets the keyboard when the window is active again.
  HWND focus_ = nullptr;
  bool write_had_focus_ = false;
  int dpi_ = 96;
  HFONT font_ = nullptr, bold_ = nullptr;
  // Picture1's own bitmap: the lines stay when the window is covered.
  HDC bar_dc_ = nullptr;
  HBITMAP bar_bitmap_ = nullptr;
  uint32_t* bar_bits_ = nullptr;
  int bar_width_ = 0, bar_height_ = 0;
  std::vector<BarLine> lines_;
  struct PlacedControl {
    HWND hwnd;
    double left, top, width, height;
    bool bold;
  };
  std::vector<PlacedControl> placed_;
};

}  // namespace kakikomi::win32
