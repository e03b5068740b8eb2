// The write sequences of the four chips: boot-mode entry and writer
// download, the chip's dialogue, and the outcome report, on one session of
// protocol calls over the link.
#pragma once

#include <cstdint>
#include <string>

#include "chips/chips.h"
#include "flashwrite/dialogue.h"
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

  // Boot entry, the chip's dialogue from kDialogues when it got that far,
  // the report. erasing: an erase's own end.
  WriteResult Run(const WriteRequest& request, WriteOperator& op, bool erasing);
};

}  // namespace kakikomi
