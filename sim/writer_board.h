// A board of the older chips once its boot mode has answered 0x55: the
// writer program's download into RAM, then the writer's start shared by the
// 3048F's and the block writer (its 0xAA, the clock query 'S' and the
// timing bytes, 'W'), then the writer's own dialogue.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/board.h"

namespace kakikomi::sim {

// Half-way values go to the even neighbour, as the host rounds them.
inline int RoundEven(double x) { return static_cast<int>(std::nearbyint(x)); }

class WriterBoard : public BoardModel {
 public:
  explicit WriterBoard(Board& board) : board_(board) {}
  void Take(uint8_t b, int64_t at) final;

 protected:
  // The writer's dialogue from 'W' on: its start, and each byte after it.
  virtual void WriteStarted(int64_t at) = 0;
  virtual void TakeWriting(uint8_t b, int64_t at) = 0;
  // The bytes the writer expects after its N: the clock c in MHz first.
  virtual std::vector<int> TimingBytes(int c) const = 0;
  // The dialogue has ended; a byte after it is a deviation.
  void Finish() {
    phase_ = Phase::Done;
    board_.ended = true;
  }

  Board& board_;

 private:
  enum class Phase { DownloadLength, Download, Clock, Timing, WriteStart, Writing, Done };
  void TakeDownload(uint8_t b, int64_t at);
  void StartWriter(int64_t at);
  // The clock query, the timing bytes and 'W'; false for a byte of the
  // writer's own dialogue.
  bool TakeStart(uint8_t b, int64_t at);

  Phase phase_ = Phase::DownloadLength;
  std::vector<uint8_t> length_;
  uint32_t download_length_ = 0;
  int n_reply_ = 0;  // the N sent for 'S'
  std::vector<int> timing_expected_;
  std::size_t timing_taken_ = 0;
};

}  // namespace kakikomi::sim
