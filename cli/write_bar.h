// The progress of a write on stderr: on a terminal the bar, drawn over
// itself and again at the terminal's new width; elsewhere (a pipe, a log, a
// trace between its lines) a line at each tenth of the blocks.
#pragma once

#include <chrono>
#include <cstdint>

#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

class WriteBar {
 public:
  // terminal: stderr is a terminal the bar may be drawn on; quiet: neither
  // the bar nor the lines; block_bytes: the bytes a block of the chip's
  // dialogue carries.
  WriteBar(bool terminal, bool quiet, int block_bytes)
      : terminal_(terminal), quiet_(quiet), block_bytes_(block_bytes) {}

  // The bit rate the bar shows.
  void RateMatched(uint32_t bit_rate) { rate_ = bit_rate; }
  void BlockDrawn(const Progress& p);
  // A line is told under the bar: the bar's line is ended first.
  void End();
  // The end of programming: every block's bytes are out by then, so the bar
  // is drawn full before it is ended.
  void Finish();

 private:
  void Draw(const Progress& p);

  bool terminal_, quiet_;
  int block_bytes_;
  uint32_t rate_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point t0_;
  int last_drawn_ = -1;
  int columns_ = 0;
  Progress last_;
  int last_tenth_ = 0;
  bool shown_ = false;
};

}  // namespace kakikomi::cli
