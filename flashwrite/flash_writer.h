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
#include "flashwrite/write_request.h"

namespace kakikomi {

class FlashWriter {
 public:
  // The port and clocks every write of this writer goes through.
  FlashWriter(PortServices& port, Clock& clock) : port_(port), clock_(clock) {}

  // What the check of a request before the write found.
  struct FileCheck {
    bool ready = false;  // the write may go on
    // The outcome the write ended with, already reported, when the image
    // leaves the chip's flash all 0xFF.
    std::optional<WriteResult> ended;
  };

  // Looks at the request's image before the board is talked to: records
  // reaching past the chip's flash are told (DataOutsideFlash); an image
  // that leaves the flash all 0xFF ends with the chip's "no data" outcome.
  // A request whose file did not load is never ready (the front end has
  // told why).
  FileCheck Check(const WriteRequest& request, WriteOperator& op);

  // One write: boot entry, the chip's dialogue, the outcome report. Every
  // wait ends when the line answers, its limit passes or the front end
  // asks the write to stop (ProgramEnded is thrown then, the port closed).
  WriteResult Write(const WriteRequest& request, WriteOperator& op);

 private:
  PortServices& port_;
  Clock& clock_;
  // The write under way.
  const WriteRequest* request_ = nullptr;
  WriteOperator* op_ = nullptr;
  SerialLink* link_ = nullptr;
  Session* session_ = nullptr;
  int32_t clock69_ = 2500;  // the 3069F's clock in hundredths of a MHz
  WriteMode mode_;

  const ImageState& image() const { return request_->flash.image; }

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
  // Hands the image's notes to the front end at the step where its data
  // are due; gives the image's used length.
  int32_t TakeFlashImage();
  // Boot entry, the dialogue when it got that far, the report.
  WriteResult Run(Chip chip, uint8_t (FlashWriter::*dialogue)());
  // The 3069F's clock settled and its line chosen, then Run.
  WriteResult WriteFlash3069();

  // The bar of a dialogue that leaves erased blocks out.
  Progress StartSparseBar(const ChipRow& chip) const;
  // Draws block j's line: left out (false) when every byte of it is
  // erased, sent (true) otherwise.
  bool DrawSparseBlock(Progress& progress, const ChipRow& chip, int j);
};

}  // namespace kakikomi
