// What a write tells its front end, and asks of it, in meanings: the window
// maps them onto its controls, the command line onto text and exit codes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "chips/chips.h"
#include "images/image.h"
#include "serial/operator.h"

namespace kakikomi {

// Where a write stands, for front ends that show more than the bar.
struct Progress {
  int block = 0;           // block just drawn
  int blocks = 0;          // blocks of the chip's dialogue (2048 or 4096)
  int sent_blocks = 0;     // blocks sent so far, this one included when sent
  int send_blocks = 0;     // blocks that will be sent in all
  int64_t bytes_sent = 0;  // data bytes sent so far
  int64_t bytes_total = 0;
};

// How a write ended: the chip's outcome code, what it means, and the words
// the window shows for it.
struct WriteResult {
  Chip chip = Chip::H8_3048F;
  uint8_t code = 0;
  OutcomeId id = OutcomeId::NoAnswer;
  std::string_view step;  // the step number the message ends with; empty for none
  std::string_view message;
  bool success = false;
  // The system's reason when the serial device went away during the write
  // (the adapter pulled, the board switched off); empty otherwise. The
  // chip's own outcome above is what its dialogue came to without a line.
  std::string line_lost;
};

class WriteOperator : public Operator {
 public:
  // The file the write loads (the window's Text1). The front end takes it
  // as its FlashFileName: the write stores it as the file last written.
  virtual std::string TakeFlashFile() = 0;
  // The clock entry: three prompt lines and the offered text in value_text;
  // an accepted entry replaces value_text, a cancelled one leaves it.
  // select_length characters from the start of the entry are selected.
  virtual void EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                          int select_length) = 0;

  // The flash file loaded, with the notes of its records (a wrong checksum
  // is placed all the same, as the window always has).
  virtual void FlashFileLoaded(const LoadResult& loaded) { (void)loaded; }
  // The boot mode answered at this bit rate.
  virtual void RateMatched(uint32_t bit_rate) { (void)bit_rate; }
  // The timer's reading as a 3048F write begins.
  virtual void TimerRead(int32_t ms) { (void)ms; }
  // The target clock in MHz, as measured from the writer's reply.
  virtual void ClockMeasured(int mhz) { (void)mhz; }
  // The reply of the 3069F's boot program to its inquiry, and how it reads.
  virtual void InquiryReplied(std::span<const uint8_t> reply, std::string_view text) {
    (void)reply, (void)text;
  }
  // One line of the bar, x twips from its left: a block sent, or one left
  // out because every byte of it is erased.
  virtual void BlockDrawn(float x_twips, bool sent, const Progress& p) {
    (void)x_twips, (void)sent, (void)p;
  }
  // Fast mode: the chip refused the raised bit rate (its error code), and
  // the write goes on at the matched one.
  virtual void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                               std::string_view text) {
    (void)asked, (void)going_on_at, (void)error, (void)text;
  }
  // Fast mode: the raised bit rate was not confirmed, so the write ended;
  // writing once more without fast mode may get through.
  virtual void FastModeHint(std::string_view text) { (void)text; }
  // The milliseconds the data took, at the end of a 3048F write.
  virtual void TransferTimed(int32_t ms) { (void)ms; }
  // The write is busy (the mouse pointer), or no longer.
  virtual void Busy(bool busy) { (void)busy; }
  // The outcome, with the port closed: the front end shows its message.
  virtual void Outcome(const WriteResult& result) = 0;
};

}  // namespace kakikomi
