// The first and last stage of every write: entering the boot mode (bit-rate
// matching, the 0x55 handshake), downloading the chip's writer program and
// waiting for its ready byte; and the outcome report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chips/chips.h"
#include "flashwrite/session.h"
#include "flashwrite/write_request.h"

namespace kakikomi {

// Opens the port and brings the target to the chip's dialogue: none when it
// is ready, otherwise the step the write ends at. The writer program is the
// request's. A port that cannot be opened ends the program.
std::optional<Step> BootAndDownload(Session& session, WriteOperator& op,
                                    const WriteRequest& request);

// Closes the port, restores the pointer and hands the outcome of the write
// that ended at end to the front end, which shows its message.
WriteResult ReportOutcome(Session& session, WriteOperator& op, const ChipRow& chip, Step end,
                          int blocks_done = 0);

}  // namespace kakikomi
