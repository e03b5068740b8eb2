/*
 * Lays the settings asked for over a device's present frame and checks a frame's ranges.
 */
#include "serial/port.h"

namespace kakikomi {

LineFrame FrameFor(LineFrame now, const LineSettings& s) {
  if (s.rate) now.rate = *s.rate;
  if (s.data_bits) now.data_bits = *s.data_bits;
  if (s.parity) now.parity = *s.parity;
  if (s.stop_bits) now.stop_bits = *s.stop_bits;
  if (s.xon_xoff) now.xon_xoff = *s.xon_xoff;
  return now;
}

bool Possible(const LineFrame& f) {
  // Each field is checked alone: stop code 1 passes with 8 data bits too.
  return f.rate != 0 && f.data_bits >= 5 && f.data_bits <= 8 && f.parity <= 4 && f.stop_bits <= 2;
}

}  // namespace kakikomi
