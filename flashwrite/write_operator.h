// What a write tells its front end, and asks of it, in meanings: the window
// maps them onto its controls, the command line onto text and exit codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chips/chips.h"
#include "flashwrite/write_request.h"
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

// How a write ended: the step it ended at, the chip's outcome code for it,
// what it means, and the words the window shows for it.
struct WriteResult {
  Chip chip = Chip::H8_3048F;
  Step at = Step::MatchSilent;
  uint8_t code = 0;
  OutcomeId id = OutcomeId::NoAnswer;
  std::string_view step;  // the step number the message ends with; empty for none
  std::string_view message;
  bool success = false;
  // The system's reason when the serial device went away during the write
  // (the adapter pulled, the board switched off); empty otherwise. The
  // chip's own outcome above is what its dialogue came to without a line.
  std::string line_lost;
  // The blocks the board took whole before the write ended (its 'E' sent,
  // or the 3048F's block sent to its end). At 0 a write that failed in its
  // blocks failed at the first of them, where the writer chips' dialogues
  // part.
  int blocks_done = 0;
};

// What the check found where the flash and the image differ. The sum check
// tells no address by itself: its first differing address is looked for by
// reading back the written blocks, and stays unknown when the difference
// lies outside them or they could not be read.
struct VerifyMismatch {
  Verify how = Verify::Sum;
  uint32_t image_sum = 0, flash_sum = 0;  // Sum: the image's and the boot program's
  std::optional<uint32_t> address;        // the first address whose byte differs
  uint8_t written = 0, read = 0;          // the image's and the flash's byte there
  // Sum: the written blocks were all read back, so with no address the
  // difference lies in blocks the write left erased.
  bool written_blocks_read = false;
};

// Why the flash could not be checked: the boot program answered the command
// with an error (an older one that does not know it), or not at all within
// 1500 ms, or with a reply whose frame or checksum is wrong.
enum class NotVerifiedWhy : uint8_t { Refused, Silent, Garbled };

// The 3069F's clock question, asked before the port is opened.
struct ClockQuestion {
  int32_t stored = 2500;  // hundredths of a MHz
  std::string question;   // "H8/3069Fのクロックは 25 MHzです。"
  std::array<std::string, 3> entry_labels;
  std::string range_notice;  // an entry outside min..max
  int32_t min = 1000, max = 2500;
};

class WriteOperator : public Operator {
 public:
  // The 3069F's clock, in hundredths of a MHz within q.min..q.max. By
  // default the question is asked (ClockCorrect): Yes keeps the stored
  // clock, No takes entries (EnterClock) until one is in range, telling
  // ClockRange for each that is not, and reports it as ClockEntered. A
  // front end that knows the clock already (the command line's --clock)
  // answers here without asking.
  virtual int32_t SettleClock(const ClockQuestion& q);
  // The clock entry: three prompt lines and the offered text in value_text;
  // an accepted entry replaces value_text, a cancelled one leaves it.
  // select_length characters from the start of the entry are selected.
  virtual void EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                          int select_length) {
    (void)labels, (void)value_text, (void)select_length;
  }
  // The user entered this clock: the window stores it as the next write's.
  virtual void ClockEntered(int32_t clock) { (void)clock; }

  // The write takes the flash image, at the step where its data are due,
  // with the notes of its records (a record whose checksum is wrong is
  // placed all the same).
  virtual void FlashFileLoaded(const LoadResult& loaded) { (void)loaded; }
  // Records of the flash file reach past the chip's flash, before the
  // write: those parts are left out, the rest is written. text is the
  // window's lines for them.
  virtual void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                                std::string_view text) {
    (void)chip, (void)parts, (void)text;
  }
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
  // One block of the bar, p.block of p.blocks: sent, or left out because
  // every byte of it is erased.
  virtual void BlockDrawn(bool sent, const Progress& p) { (void)sent, (void)p; }
  // Fast mode: the chip refused the raised bit rate (its error code), and
  // the write goes on at the matched one.
  virtual void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                               std::string_view text) {
    (void)asked, (void)going_on_at, (void)error, (void)text;
  }
  // Fast mode: the chip confirmed the raised bit rate; every byte from here
  // on goes at it. RateMatched told the rate the write began at.
  virtual void RateRaised(uint32_t bit_rate) { (void)bit_rate; }
  // Fast mode: the raised bit rate was not confirmed, so the write ended;
  // writing once more without fast mode may get through.
  virtual void FastModeHint(std::string_view text) { (void)text; }
  // After a 3069F write: the flash holds the image, by the boot program's
  // sum (which is `sum`) or by every written byte read back (`sum` is the
  // image's sum then).
  virtual void Verified(Verify how, uint32_t sum, std::string_view text) {
    (void)how, (void)sum, (void)text;
  }
  // Reading the flash back: bytes read so far, of total.
  virtual void VerifyRead(int64_t done, int64_t total, std::string_view text) {
    (void)done, (void)total, (void)text;
  }
  // The flash does not hold the image; told before the outcome that says so.
  virtual void VerifyMismatched(const VerifyMismatch& m, std::string_view text) {
    (void)m, (void)text;
  }
  // The flash could not be checked; the write stands as a success. error:
  // the code of the boot program's error answer, if it gave one.
  virtual void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                           std::string_view text) {
    (void)how, (void)why, (void)error, (void)text;
  }
  // The milliseconds the data took, at the end of a 3048F write.
  virtual void TransferTimed(int32_t ms) { (void)ms; }
  // The write is busy (the mouse pointer), or no longer.
  virtual void Busy(bool busy) { (void)busy; }
  // The outcome, with the port closed: the front end shows its message.
  virtual void Outcome(const WriteResult& result) = 0;
};

}  // namespace kakikomi
