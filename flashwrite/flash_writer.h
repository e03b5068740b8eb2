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
#include "flashwrite/write_request.h"
#include "images/image.h"
#include "serial/serial_link.h"

namespace kakikomi {

class FlashWriter {
 public:
  // The port and clocks every write of this writer goes through.
  // stop, when given, ends every wait of a write once it is asked for.
  FlashWriter(PortServices& port, Clock& clock, const StopSignal* stop = nullptr)
      : port_(port), clock_(clock), stop_(stop) {}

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

  // Erases the chip's flash: the write's boot entry and dialogue of the
  // request's chip and line with every block left erased (its image, the
  // check and the fast data sends are not used). The 3052F's and 3067F's
  // writers erase at the write command, then are told no block follows; the
  // 3048F's erases there too, and is then sent the shortest data its
  // dialogue ends after, one byte of 0xFF, which leaves the cell erased;
  // the 3069F's boot program erases as it enters programming, which is
  // ended at once, then its blank check tells whether the flash is blank.
  // Success is Step::Erased (OutcomeId::Erased); the failures are the
  // write's, and the 3069F's blank check's.
  WriteResult Erase(const WriteRequest& request, WriteOperator& op);

 private:
  PortServices& port_;
  Clock& clock_;
  const StopSignal* stop_;
  // The write under way.
  const WriteRequest* request_ = nullptr;
  WriteOperator* op_ = nullptr;
  SerialLink* link_ = nullptr;
  Session* session_ = nullptr;
  int32_t clock69_ = 2500;  // the 3069F's clock in hundredths of a MHz
  WriteMode mode_;
  int blocks_done_ = 0;   // the blocks the board took whole so far
  bool erasing_ = false;  // Erase: no file, every block erased, the erase's own end

  const ImageState& image() const { return request_->flash.image; }

  // Each gives the step the write ended at: Success, or where it failed.
  Step Dialogue3048();
  Step Dialogue3052();
  Step Dialogue3067();
  Step Dialogue3069();
  // The fast dialogue's bit-rate selection and confirmation: none when the
  // line runs on, at the raised or the matched rate.
  std::optional<Step> RaiseRate3069();
  // The check after the end of programming was acknowledged: Success, or
  // VerifyMismatch, by what mode_.verify asks.
  Step Verify3069();
  // The blank check after an erase: Erased, NotBlank or its failure.
  Step BlankCheck3069();
  // Reads back the blocks of the image that were written and compares them
  // with it, up to the first difference (in *m). Unread: a piece could not
  // be read, why and the boot program's error code, if any, in *why, *error.
  enum class ReadBack { Equal, Different, Unread };
  ReadBack ReadBack3069(VerifyMismatch* m, NotVerifiedWhy* why, std::optional<uint8_t>* error);
  // The dialogue the 3052F's and 3067F's writers share, and how it goes on
  // each of them.
  struct EchoedBlockStyle {
    float pause_before_clock_ms;  // before the clock query
    // true: the block number's two bytes go in one send, with one echo of
    // both; false: each byte is echoed on its own (high, then low).
    bool number_in_one_send;
  };
  Step EchoedBlocks(const ChipRow& chip, const EchoedBlockStyle& style);
  // Settles the 3069F's clock with the user, in hundredths of a MHz.
  int32_t SettleClock69();
  // Hands the image's notes to the front end at the step where its data
  // are due; gives the image's used length.
  int32_t TakeFlashImage();
  // Boot entry, the dialogue when it got that far, the report.
  WriteResult Run(Chip chip, Step (FlashWriter::*dialogue)());
  // The 3069F's clock settled and its line chosen, then Run.
  WriteResult WriteFlash3069();

  // The bar of a dialogue that leaves erased blocks out.
  Progress StartSparseBar(const ChipRow& chip) const;
  // Draws block j's line: left out (false) when every byte of it is
  // erased, sent (true) otherwise.
  bool DrawSparseBlock(Progress& progress, const ChipRow& chip, int j);
};

}  // namespace kakikomi
