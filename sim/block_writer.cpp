// The echoed-block writer of the 3052F and the 3067F: after 'W' it prompts
// '?' for each block; 'Y' and the block number (echoed whole by the 3052F,
// byte by byte by the 3067F), the block's bytes echoed one by one and 'E'
// program it, 'N' ends the dialogue.
#include <fmt/format.h>

#include <algorithm>

#include "sim/line_timing.h"
#include "sim/writer_board.h"

namespace kakikomi::sim {

namespace {

// TakeWriting gets the bytes and st_ steers them round one loop per block: Prompt, BlockNumber,
// Data, BlockEnd and back to Prompt. What the host gets wrong is reported through Deviate, and the
// model carries on from there.
class EchoedBlockWriter final : public WriterBoard {
 public:
  using WriterBoard::WriterBoard;

 private:
  enum class State { Prompt, BlockNumber, Data, BlockEnd };

  // Any chip other than the 3052F gets the 3067F's dialogue and timing bytes.
  bool Is3052() const { return board_.opt.chip == Chip::H8_3052F; }

  // Values that need two bytes go high byte first. For c = 16 the 3052F gives 16, 11, 78, 131 and
  // 531 (0x02 0x13); the 3067F gives 16, 25, 131, 398 (0x01 0x8E) and 1331 (0x05 0x33).
  std::vector<int> TimingBytes(int c) const override {
    std::vector<int> t{c};
    if (Is3052()) {
      t.push_back(RoundEven(c * 5.0 / 6 - 2));
      t.push_back(RoundEven(c * 30.0 / 6 - 2));
      t.push_back(RoundEven(c * 50.0 / 6 - 2));
      const int v = RoundEven(c * 200.0 / 6 - 2);
      t.push_back((v >> 8) & 0xFF);
      t.push_back(v & 0xFF);
    } else {
      t.push_back(RoundEven(c * 10.0 / 6 - 2));
      t.push_back(RoundEven(c * 50.0 / 6 - 2));
      const int v = 25 * c - 2;
      t.push_back((v >> 8) & 0xFF);
      t.push_back(v & 0xFF);
      const int w = RoundEven(c * 500.0 / 6 - 2);
      t.push_back((w >> 8) & 0xFF);
      t.push_back(w & 0xFF);
    }
    return t;
  }

  void WriteStarted(int64_t at) override {
    // Lower than any block number, so block 0 passes the order check.
    last_block_ = -1;
    st_ = State::Prompt;
    board_.unit.Reply(FaultStep::BlockPrompt, {'?'}, at);
  }

  void TakeWriting(uint8_t b, int64_t at) override {
    SerialUnit& unit = board_.unit;
    switch (st_) {
      case State::Prompt:
        if (b == 'Y') {
          // Still holds the previous block's data, which TakeBlockEnd leaves behind.
          buf_.clear();
          st_ = State::BlockNumber;
          unit.Reply(FaultStep::Y, {'R'}, at);
        } else if (b == 'N') {
          Finish();
        } else {
          // No reply is sent and the state stays, so the next byte is again taken as the answer.
          unit.Deviate(fmt::format("{} answering the block prompt (expected 'Y' or 'N')", Hex(b)));
        }
        return;
      case State::BlockNumber:
        TakeBlockNumber(b, at);
        return;
      case State::Data:
        buf_.push_back(b);
        unit.Reply(FaultStep::Data, {b}, at);
        if (static_cast<int>(buf_.size()) == board_.chip.block_size) st_ = State::BlockEnd;
        return;
      case State::BlockEnd:
        TakeBlockEnd(b, at);
        return;
    }
  }

  void TakeBlockNumber(uint8_t b, int64_t at) {
    SerialUnit& unit = board_.unit;
    buf_.push_back(b);
    if (!Is3052())
      unit.Reply(buf_.size() == 1 ? FaultStep::BlockNum : FaultStep::BlockNumLo, {b}, at);
    if (buf_.size() < 2) return;
    if (Is3052()) unit.Reply(FaultStep::BlockNum, {buf_[0], buf_[1]}, at);
    block_ = buf_[0] << 8 | buf_[1];
    const int blocks = Blocks();
    // A bad number still leads on to Data, which keeps host and model in step; TakeBlockEnd then
    // skips the programming.
    if (block_ >= blocks) {
      unit.Deviate(
          fmt::format("block number {} (the chip has blocks 0 to {})", block_, blocks - 1));
    } else if (block_ <= last_block_) {
      unit.Deviate(fmt::format("block {} sent after block {} (out of order)", block_, last_block_));
    }
    // The maximum stops a step back from lowering the mark: after blocks 5 and 3, block 4 is
    // reported too.
    last_block_ = std::max(last_block_, block_);
    buf_.clear();
    st_ = State::Data;
  }

  void TakeBlockEnd(uint8_t b, int64_t at) {
    SerialUnit& unit = board_.unit;
    if (b != 'E') {
      unit.Deviate(fmt::format("{} after a block's data (expected 'E')", Hex(b)));
      return;
    }
    if (std::all_of(buf_.begin(), buf_.end(), [](uint8_t x) { return x == 0xFF; })) {
      unit.Deviate(fmt::format("block {} is all 0xFF and should have been left out", block_));
    }
    const int size = board_.chip.block_size;
    // Keeps each address inside the flash. With 128-byte blocks, byte 5 of block 2 goes to 261.
    if (block_ < Blocks()) {
      for (int i = 0; i < size; ++i) {
        board_.flash.Program(static_cast<uint32_t>(block_ * size + i), buf_[i]);
      }
    }
    st_ = State::Prompt;
    // The next prompt doubles as the sign that the block is done, so it carries the programming
    // time.
    unit.Reply(FaultStep::BlockPrompt, {'?'}, at,
               static_cast<int64_t>(board_.opt.program_ms) * 1000);
  }

  // Whole blocks only: the division drops a remainder, and block_size must not be 0.
  int Blocks() const {
    return static_cast<int>(board_.flash.cells.size()) / board_.chip.block_size;
  }

  State st_ = State::Prompt;
  // Holds the two number bytes first, then the block's data.
  std::vector<uint8_t> buf_;
  int block_ = -1, last_block_ = -1;
};

}  // namespace

std::unique_ptr<BoardModel> BlockWriter(Board& board) {
  return std::make_unique<EchoedBlockWriter>(board);
}

}  // namespace kakikomi::sim
