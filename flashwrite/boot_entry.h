// The first and last stage of every write: entering the boot mode (bit-rate
// matching, the 0x55 handshake), downloading the chip's writer program and
// waiting for its ready byte; and the outcome report.
#pragma once

#include <cstdint>
#include <string>

#include "chips/chips.h"
#include "flashwrite/session.h"
#include "flashwrite/write_request.h"

namespace kakikomi {

// Opens the port and brings the target to the chip's dialogue: 0 when it is
// ready, otherwise the outcome code to report. The writer program is the
// request's. A port that cannot be opened ends the program.
uint8_t BootAndDownload(Session& session, WriteOperator& op, const WriteRequest& request);

// Closes the port, restores the pointer and hands the outcome of the code
// to the front end, which shows its message.
WriteResult ReportOutcome(Session& session, WriteOperator& op, const ChipRow& chip, uint8_t code);

}  // namespace kakikomi
