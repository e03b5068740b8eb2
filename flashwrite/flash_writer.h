// The write sequences of the four chips: boot-mode entry and writer
// download, the chip's dialogue, and the outcome report, on one session of
// protocol calls over the link.
#pragma once

#include <cstdint>
#include <string>

#include "chips/chips.h"
#include "flashwrite/outcomes.h"
#include "flashwrite/session.h"
#include "flashwrite/values.h"
#include "flashwrite/write_operator.h"
#include "images/image.h"
#include "serial/serial_link.h"
#include "settings/settings.h"

namespace kakikomi {

// How a 3069F write goes: as the boot program's dialogue has always gone,
// or fast: the line raised to a higher bit rate after the match, every
// message in one send and each answer taken the moment it arrives.
struct WriteMode {
  bool fast = false;
  // The bit rate fast mode asks for; 0: the highest of the chip's fast rates
  // the clock makes.
  uint32_t rate = 0;
  // The check once programming has ended, in either dialogue. None here, so
  // a write that asks for nothing goes as it always went; the front ends
  // default to the sum check.
  Verify verify = Verify::None;
};

// The stored choice of fast writes: key Fast of section Write, " 1" or " 0",
// 0 when absent.
bool StoredFastWrite(const Settings& settings);
void StoreFastWrite(const Settings& settings, bool fast);
// The stored choice of the sum check after a write: key Verify of section
// Write, " 1" or " 0", 1 when absent.
bool StoredVerify(const Settings& settings);
void StoreVerify(const Settings& settings, bool verify);

class FlashWriter {
 public:
  // writer_folder: where RAMWR48.MOT, RAMWR52.MOT and RAMWR67.MOT are read
  // (the current folder when empty).
  FlashWriter(SerialLink& link, ImageState& image, Settings& settings, WriteOperator& op,
              std::string writer_folder = {});

  // What the check of the flash file before the write found.
  struct FileCheck {
    bool ready = false;  // the write may go on
    // The outcome the write ended with, already reported, when the file
    // leaves the chip's flash all 0xFF; none when the file was refused.
    std::optional<WriteResult> ended;
  };

  // Loads the flash file a write of the chip would take, before the board
  // is talked to. A file that cannot be loaded is refused (FlashFileRefused);
  // records reaching past the chip's flash are told (DataOutsideFlash); a
  // file that leaves the flash all 0xFF ends with the chip's "no data"
  // outcome. (A file that changes between this and the write's own load
  // still ends the program there.)
  FileCheck CheckFlashFile(Chip chip);

  // One write of the chip, its writer file read from writer_folder.
  WriteResult Write(Chip chip, const std::string& writer_folder);
  WriteResult Write(Chip chip) { return Write(chip, writer_folder_); }

  WriteResult WriteFlash3048();
  WriteResult WriteFlash3052();
  WriteResult WriteFlash3067();
  WriteResult WriteFlash3069();

  // Other chips' writes do not change with it.
  void SetMode(WriteMode mode) { mode_ = mode; }
  const WriteMode& mode() const { return mode_; }

 private:
  // Reads the [COM] keys into the link's line request.
  void LoadLine();
  SerialLink& link_;
  ImageState& image_;
  Settings& settings_;
  WriteOperator& op_;
  Session session_;
  std::string writer_folder_;
  std::string folder_;      // of the write under way
  int32_t clock69_ = 2500;  // the 3069F's clock in hundredths of a MHz
  WriteMode mode_;

  uint8_t Dialogue3048();
  uint8_t Dialogue3052();
  uint8_t Dialogue3067();
  uint8_t Dialogue3069();
  uint8_t Dialogue3069Fast();
  // The fast dialogue's bit-rate selection and confirmation: 0 when the
  // line runs on, at the raised or the matched rate.
  uint8_t RaiseRate3069();
  // The check after the end of programming was acknowledged: the success
  // code, or the mismatch's, by what mode_.verify asks.
  uint8_t Verify3069();
  // Reads back the blocks of the image that were written and compares them
  // with it, up to the first difference (in *m). Unread: a piece could not
  // be read, why and the boot program's error code, if any, in *why, *error.
  enum class ReadBack { Equal, Different, Unread };
  ReadBack ReadBack3069(VerifyMismatch* m, NotVerifiedWhy* why, std::optional<uint8_t>* error);
  // The dialogue the 3052F's and 3067F's writers share, and the outcome
  // code each of its steps ends with on that chip.
  struct EchoedBlockSteps {
    float pause_before_clock_ms;  // before the clock query
    uint8_t clock_silent, clock_out_of_range;
    uint8_t query_silent, query_wrong;  // the writer's '?' before a block
    uint8_t ready_silent, ready_wrong;  // its 'R' once told yes
    // true: the block number's two bytes go in one send, with one echo of
    // both; false: each byte is echoed on its own (high, then low).
    bool number_in_one_send;
    uint8_t number_silent, number_wrong;
    uint8_t number_low_silent, number_low_wrong;  // when echoed on their own
    uint8_t data_silent, data_wrong;              // each data byte's echo
    uint8_t end_silent, end_wrong;                // the '?' after the last block
  };
  uint8_t EchoedBlocks(const ChipRow& chip, const EchoedBlockSteps& steps);
  // Settles the 3069F's clock with the user, in hundredths of a MHz.
  int32_t SettleClock69();
  // Loads the front end's file into the image and stores its name; ends the
  // program when that fails.
  int32_t LoadFlashImage();
  // Boot entry, the dialogue when it got that far, the report.
  WriteResult Run(Chip chip, uint8_t (FlashWriter::*dialogue)());

  // The bar of a dialogue that leaves erased blocks out.
  Progress StartSparseBar(const ChipRow& chip) const;
  // Draws block j's line: left out (false) when every byte of it is
  // erased, sent (true) otherwise.
  bool DrawSparseBlock(Progress& progress, const ChipRow& chip, int j);
};

}  // namespace kakikomi
