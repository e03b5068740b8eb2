// What a front end hands the core for one write: the chip, the user's image
// and the chip's writer program as loaded from their files, the line to open,
// the 3069F's clock and how the write goes. The core opens no file and reads
// no setting: everything it needs is here, and what it settles on the way
// (the port's handle, the clock the user entered) it reports back through
// its operator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "images/loaded_files.h"
#include "serial/serial_link.h"

namespace kakikomi {

// How the flash is checked once a 3069F write has ended: not at all, by the
// boot program's sum of the whole user MAT, or by reading back every block
// it wrote.
enum class Verify : uint8_t { None, Sum, Read };

// The highest rate fast mode picks by itself: what every common USB
// adapter and most cables carry. A user whose line holds more raises it.
inline constexpr uint32_t kDefaultMaxRate = 115200;

// How a 3069F write goes: the standard dialogue, or fast: the line raised
// to a higher bit rate after the match, every message in one send and each
// answer taken the moment it arrives.
struct WriteMode {
  bool fast = false;
  // The bit rate fast mode asks for; 0: the highest of the chip's fast rates
  // up to max_rate that the clock makes.
  uint32_t rate = 0;
  // The check once programming has ended, in either dialogue. None by
  // default: a write that asks for nothing sends nothing after the end of
  // programming. The front ends default to the sum check.
  Verify verify = Verify::None;
  // The cap on the rate fast mode picks when no rate is named.
  uint32_t max_rate = kDefaultMaxRate;
};

struct WriteRequest {
  Chip chip = Chip::H8_3048F;
  FlashImage flash;
  WriterImage writer;  // unused by the 3069F, whose boot program takes none
  LineRequest line;
  // The 3069F's clock as stored, in hundredths of a MHz; the write asks the
  // operator whether it holds (Operator's ClockQuestion) before the port is
  // opened.
  int32_t clock69 = 2500;
  WriteMode mode;
  // The line leads to a simulated board, as the front end knows (the port
  // may tell it too: LeadsToSimulatedBoard). Only then is a stand-in writer
  // program downloaded; to a real board it is refused before a byte goes.
  bool line_is_simulated = false;
};

}  // namespace kakikomi
