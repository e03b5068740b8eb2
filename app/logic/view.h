// What the window's logic asks of a view: its controls by what they show,
// in UTF-8 text, and its thread. The Qt window and the Win32 window are
// views; a test's recording view is another. No toolkit type crosses here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kakikomi::window {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};
inline constexpr Colour kSentColour{255, 0, 0};     // a block sent
inline constexpr Colour kLeftOutColour{0, 0, 255};  // a block left out

class FlashView {
 public:
  virtual ~FlashView() = default;

  // The CPU menu: the chip items' check marks (index 0..3), 高速書込み(&F),
  // 書込み後に照合(&V), and whether 消去(&E) may be chosen.
  virtual void SetCpuChecked(int index, bool checked) = 0;
  virtual void SetFastChecked(bool checked) = 0;
  virtual void SetVerifyChecked(bool checked) = 0;
  virtual void SetEraseEnabled(bool enabled) = 0;
  // Write0.
  virtual void SetWriteEnabled(bool enabled) = 0;

  virtual std::string Text1() const = 0;
  virtual void SetText1(const std::string& text) = 0;
  // Text2: the write's diagnostic lines, "\n" between lines.
  virtual void SetText2(const std::string& text) = 0;
  virtual void AppendText2(const std::string& line) = 0;
  virtual void ReplaceLastText2Line(const std::string& line) = 0;
  virtual void SetText3_0(const std::string& text) = 0;  // the clock
  virtual void SetText3_1(const std::string& text) = 0;  // the chip
  // Label1(3) and Label1(4): the bar's scale.
  virtual void SetScale(const std::string& middle, const std::string& end) = 0;
  // Label1(7): the bit rate a write runs at; empty clears it.
  virtual void SetRate(const std::string& text) = 0;

  // Picture1: a line from its top to its bottom at x twips from its left.
  virtual void DrawBarLine(float x_twips, Colour colour) = 0;
  virtual void ClearBar() = 0;
  // The busy mouse pointer.
  virtual void SetBusy(bool busy) = 0;

  // The window goes, as its close box closes it once the logic lets it.
  virtual void Close() = 0;

  // The window's thread. Post hands f to it without waiting, in order;
  // RunOnWindow runs f there with the caller blocked until it has run (the
  // window answers meanwhile). Both are called from the write's thread.
  virtual bool OnWindowThread() const = 0;
  virtual void Post(std::function<void()> f) = 0;
  virtual void RunOnWindow(const std::function<void()>& f) = 0;
};

}  // namespace kakikomi::window
