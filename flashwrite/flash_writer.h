// The write sequences of the four chips: boot-mode entry and writer download,
// each chip's dialogue, and the outcome report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "flashwrite/chips.h"
#include "images/image.h"
#include "serial/operator.h"
#include "serial/serial_link.h"
#include "settings/settings.h"

namespace kakikomi {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

// Where a write stands, for front ends that show more than the bar.
struct Progress {
  int block = 0;          // block just drawn
  int blocks = 0;         // blocks of the chip's dialogue (2048 or 4096)
  int sent_blocks = 0;    // blocks sent so far, this one included when sent
  int send_blocks = 0;    // blocks that will be sent in all
  int64_t bytes_sent = 0; // data bytes sent so far
  int64_t bytes_total = 0;
};

// The main window as the write sequences use it.
class WriteOperator : public Operator {
 public:
  // The value entry dialog VALSET: three prompt lines, the offered text in
  // value_text; OK or Enter replace value_text with the entry, Cancel and
  // the close box leave it. select_length characters from the start of the
  // entry are selected.
  virtual void ValueDialog(const std::array<std::string, 3>& labels, std::string& value_text,
                           int select_length) = 0;
  // The text of Text1: the file a write loads.
  virtual std::string Text1() = 0;
  virtual void SetText2(std::string_view text) = 0;
  virtual void SetText3_0(std::string_view text) = 0;
  // A vertical line in Picture1 at x twips from its left edge, from 0 to 165.
  virtual void DrawLine(float x_twips, Rgb colour) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  // Called after each line of the bar is drawn.
  virtual void OnProgress(const Progress& p) { (void)p; }
  // Called with the outcome just before its message is shown.
  virtual void OnOutcome(uint8_t code, bool success, std::string_view message) {
    (void)code, (void)success, (void)message;
  }
};

class FlashWriter {
 public:
  // writer_folder: where RAMWR48.MOT, RAMWR52.MOT and RAMWR67.MOT are read.
  FlashWriter(SerialLink& link, ImageState& image, Settings& settings, WriteOperator& op,
              std::string writer_folder);

  void WriteFlash3048();
  void WriteFlash3052();
  void WriteFlash3067();
  void WriteFlash3069();
  void Write(Chip chip);

  // The outcome of the last write: its code, whether it was the chip's
  // success code, and its message as ReportOutcome showed it.
  uint8_t LastOutcome = 0;
  bool LastSuccess = false;
  std::string LastMessage;

  std::string FlashFileName;  // set by SetRomImage from Text1
  std::string WriterFolder;

 private:
  SerialLink& link_;
  ImageState& image_;
  Settings& settings_;
  WriteOperator& op_;
};

// The message ReportOutcome shows for a chip's outcome code.
std::string_view OutcomeMessage(Chip chip, uint8_t code);
// The chip's success code: 14 (3048F), 19 (3052F), 20 (3067F, 3069F).
uint8_t SuccessCode(Chip chip);

}  // namespace kakikomi
