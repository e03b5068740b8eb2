// The write sequences of the four chips: boot-mode entry and writer download,
// each chip's dialogue, and the outcome report.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  int block = 0;           // block just drawn
  int blocks = 0;          // blocks of the chip's dialogue (2048 or 4096)
  int sent_blocks = 0;     // blocks sent so far, this one included when sent
  int send_blocks = 0;     // blocks that will be sent in all
  int64_t bytes_sent = 0;  // data bytes sent so far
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

  // The first stage of every write: 0 when the target is ready for the
  // chip's dialogue, otherwise the outcome code to report.
  uint8_t BootAndDownload(Chip chip);
  // The last stage: closes the port, restores the pointer, shows the
  // message of the code.
  void ReportOutcome(Chip chip, uint8_t code);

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
  int32_t clock69_ = 2500;  // the 3069F's clock in hundredths of a MHz

  uint8_t Dialogue3048();
  uint8_t Dialogue3052();
  uint8_t Dialogue3067();
  uint8_t Dialogue3069();
  uint8_t DownloadWriter(Chip chip);
  uint8_t ReadyCheck(Chip chip, int32_t counted);
  // Loads Text1's file into the image; ends the program when that fails.
  int32_t LoadFlashImage();
  uint8_t Await(uint8_t code, int32_t limit_ms = 1500);
  void Send(uint8_t byte);
  // The bar of a dialogue that leaves erased blocks out: 4096 blocks, one
  // line every 0.73 twips.
  Progress StartSparseBar(int block_size) const;
  // Draws block j's line: blue for a block whose bytes are all erased, which
  // is left out (false), red for one that is sent (true).
  bool DrawSparseBlock(Progress& progress, int j, int block_size);
  // Runs one write, closing the port if the program ends in the middle.
  template <class F>
  void Guarded(F&& body);
};

// The message ReportOutcome shows for a chip's outcome code.
std::string_view OutcomeMessage(Chip chip, uint8_t code);
// The chip's success code: 14 (3048F), 19 (3052F), 20 (3067F, 3069F).
uint8_t SuccessCode(Chip chip);

// Outcomes the dialogues raise above the success code, where the target or
// the files give the sequence nothing sound to go on with. Nothing more is
// sent after any of them and the port is closed.
//   3048F: 15 writer file unreadable, 16 writer file malformed, 17 a block
//          request other than 0x11, 18 an end request other than 0x11,
//          19 a final reply other than 0x06/0x07/'0', 20 no data to write.
//   3052F: 20 writer file unreadable, 21 malformed, 22 a clock reply whose
//          timing values do not fit their bytes.
//   3067F: 21 writer file unreadable, 22 malformed, 23 as 22 of the 3052F.
namespace outcome {
inline constexpr uint8_t k3048WriterUnreadable = 15;
inline constexpr uint8_t k3048WriterMalformed = 16;
inline constexpr uint8_t k3048BadBlockRequest = 17;
inline constexpr uint8_t k3048BadEndRequest = 18;
inline constexpr uint8_t k3048BadFinalReply = 19;
inline constexpr uint8_t k3048NoData = 20;
inline constexpr uint8_t k3052WriterUnreadable = 20;
inline constexpr uint8_t k3052WriterMalformed = 21;
inline constexpr uint8_t k3052ClockOutOfRange = 22;
inline constexpr uint8_t k3067WriterUnreadable = 21;
inline constexpr uint8_t k3067WriterMalformed = 22;
inline constexpr uint8_t k3067ClockOutOfRange = 23;
}  // namespace outcome

// Every outcome code a chip's write can end with, in ascending order.
std::vector<uint8_t> OutcomeCodes(Chip chip);

// Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
long long RoundHalfEven(double x);
// The target clock in MHz the writers' bit-rate setting N gives at B bit/s.
int ClockFromSetting(uint32_t bit_rate, uint8_t n);
// The bytes that follow the clock query's reply: c and the timing values of
// the 3052F (6 bytes) or the 3067F (7 bytes); false when one does not fit.
bool TimingBytes(Chip chip, int c, std::vector<uint8_t>* bytes);

// A clock in hundredths of a MHz as the question and VALSET show it:
// 2500 -> "25", 2450 -> "24.5", 2048 -> "20.48".
std::string ClockText(int32_t hundredths);
// The clock an entry in VALSET stands for, in hundredths of a MHz: the
// number the text begins with (blanks before it skipped, 0 when none) times
// 100, halves to the even neighbour.
int32_t ParseClockEntry(std::string_view text);
// The second line of Text2 after the inquiry: how one reply byte reads.
std::string InquiryCharacter(uint8_t byte);
// Text2 after the inquiry of the 3069F's boot program.
std::string InquiryText(std::span<const uint8_t> reply);
// 3069F command message checksum: all bytes, checksum included, sum to 0.
uint8_t MessageChecksum(std::span<const uint8_t> bytes);

}  // namespace kakikomi
