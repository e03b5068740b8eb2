// What the models of the boards share, and the one thing they do: take the
// host's bytes once the boot mode has handed the line over. One model per
// kind of board, each with its own state: the 3048F's writer
// (writer_3048.cpp), the echoed-block writer of the 3052F and 3067F
// (block_writer.cpp), both downloaded by the boot mode (writer_board.*),
// and the 3069F's built-in boot program (boot_program_3069.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "chips/chips.h"
#include "sim/serial_unit.h"
#include "sim/sim.h"

namespace kakikomi::sim {

// The chip's flash array, erased 0xFF.
struct FlashArray {
  std::vector<uint8_t> cells;
  int64_t programmed = 0;  // bytes programmed so far
  void Program(uint32_t address, uint8_t b) {
    if (address >= cells.size()) return;
    // Flash cells only lose bits until they are erased again.
    cells[address] &= b;
    ++programmed;
  }
  void Erase() { std::fill(cells.begin(), cells.end(), 0xFF); }
};

// The board a model runs on: its options and chip, its serial unit and its
// flash, the rate its boot mode matched, and what the model tells of itself.
struct Board {
  const Options& opt;
  const ChipRow& chip;
  SerialUnit& unit;
  FlashArray& flash;
  uint32_t matched = 0;
  bool ended = false;           // the dialogue reached its end
  std::vector<uint8_t> writer;  // the writer program downloaded (older chips)
};

class BoardModel {
 public:
  virtual ~BoardModel() = default;
  // A byte the serial unit heard, complete at `at`, after the boot mode's
  // answer to 0x55.
  virtual void Take(uint8_t b, int64_t at) = 0;
};

// The model of the board's chip, in its state after power-on.
std::unique_ptr<BoardModel> Writer3048(Board& board);
std::unique_ptr<BoardModel> BlockWriter(Board& board);
std::unique_ptr<BoardModel> BootProgram3069(Board& board);

}  // namespace kakikomi::sim
