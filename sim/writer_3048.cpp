// The 3048F's writer program: after 'W' 0x00 a header with the start
// address and the length, then the data in blocks of 64 bytes, each asked
// for with 0x11, and a checksum over the last block.
#include <fmt/format.h>

#include <algorithm>

#include "sim/line_timing.h"
#include "sim/writer_board.h"

namespace kakikomi::sim {

namespace {

constexpr uint8_t kBadChecksum = 0x15;  // the checksum did not add up
constexpr uint32_t kBlock = 64;

// WriterBoard leads the dialogue up to 'W' and calls the overrides here for what differs by chip;
// from then on each byte comes to TakeWriting.
class Writer48 final : public WriterBoard {
 public:
  using WriterBoard::WriterBoard;

 private:
  // Runs from WriteStart0 to Header, then between BlockAck and BlockData once per block, and ends
  // with EndAck and Checksum.
  enum class State { WriteStart0, Header, BlockAck, BlockData, EndAck, Checksum };

  std::vector<int> TimingBytes(int c) const override { return {c}; }
  // Sends nothing yet: the 0x06 waits for the byte after 'W'.
  void WriteStarted(int64_t) override { st_ = State::WriteStart0; }

  void TakeWriting(uint8_t b, int64_t at) override {
    SerialUnit& unit = board_.unit;
    const int64_t program_us = static_cast<int64_t>(board_.opt.program_ms) * 1000;
    switch (st_) {
      case State::WriteStart0:
        if (b != 0x00) unit.Deviate(fmt::format("{} sent after 'W' (expected 0x00)", Hex(b)));
        header_.clear();
        st_ = State::Header;
        unit.Reply(FaultStep::WriteStart, {0x06}, at);
        return;
      case State::Header:
        header_.push_back(b);
        if (header_.size() == 8) TakeHeader(at);
        return;
      case State::BlockAck:
      case State::EndAck:
        // A wrong byte is noted and the state stays, so the writer goes on waiting for 0x11.
        if (b != 0x11) {
          unit.Deviate(fmt::format("{} answering the writer's 0x11 (expected 0x11)", Hex(b)));
          return;
        }
        // The sum starts again with each block but is kept at the end, so the checksum covers the
        // last block alone. This line must come before the next, as both read the old st_.
        sum_ = st_ == State::EndAck ? sum_ : 0;
        st_ = st_ == State::EndAck ? State::Checksum : State::BlockData;
        return;
      case State::BlockData: {
        // Bytes are programmed as they arrive; the block's programming time is put only on the
        // reply that follows it.
        board_.flash.Program(base_ + received_, b);
        sum_ += b;
        ++received_;
        // The last block may be short: with 100 bytes in all, the first block ends at 64 and the
        // second at min(100, 128) = 100.
        const uint32_t block_end = std::min<uint32_t>(total_, (block_ + 1) * kBlock);
        if (received_ < block_end) return;
        ++block_;
        if (received_ < total_) {
          st_ = State::BlockAck;
          unit.Reply(FaultStep::BlockReq, {0x11}, at, program_us);
        } else {
          st_ = State::EndAck;
          unit.Reply(FaultStep::EndReq, {0x11}, at, program_us);
        }
        return;
      }
      case State::Checksum: {
        // The low byte of the sum, inverted: a sum of 0x1234 gives 0xEDCB, so 0xCB is expected.
        const uint8_t want = static_cast<uint8_t>(0xFFFF - sum_);
        uint8_t reply = board_.opt.final_reply;
        if (b != want) {
          unit.Deviate(
              fmt::format("checksum {} (expected {} over the last block)", Hex(b), Hex(want)));
          reply = kBadChecksum;
        }
        Finish();
        unit.Reply(FaultStep::End, {reply}, at);
        return;
      }
    }
  }

  void TakeHeader(int64_t at) {
    SerialUnit& unit = board_.unit;
    const std::vector<uint8_t>& h = header_;
    // Both numbers come high byte first. The top byte is cast before its shift because it would
    // otherwise be an int, whose sign bit 24 places can reach.
    base_ = static_cast<uint32_t>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    const uint32_t length = static_cast<uint32_t>(h[4]) << 24 | h[5] << 16 | h[6] << 8 | h[7];
    if (base_ != 0) {
      unit.Deviate(fmt::format("start address 0x{:X} in the header (expected 0)", base_));
    }
    const auto size = static_cast<uint32_t>(board_.flash.cells.size());
    // A start beyond the array leaves room for nothing instead of wrapping round to a huge count.
    // Cutting total_ to the room keeps every programmed address inside the array.
    const uint32_t room = base_ < size ? size - base_ : 0;
    total_ = std::min(length, room);
    received_ = 0;
    block_ = 0;
    // With nothing to program, the block states are skipped and the end is asked for at once.
    if (total_ == 0) {
      unit.Deviate("header announces no data");
      st_ = State::EndAck;
      unit.Reply(FaultStep::EndReq, {0x11}, at);
    } else {
      st_ = State::BlockAck;
      unit.Reply(FaultStep::BlockReq, {0x11}, at);
    }
  }

  State st_ = State::WriteStart0;
  std::vector<uint8_t> header_;
  uint32_t base_ = 0, total_ = 0, received_ = 0, block_ = 0;
  unsigned sum_ = 0;
};

}  // namespace

std::unique_ptr<BoardModel> Writer3048(Board& board) { return std::make_unique<Writer48>(board); }

}  // namespace kakikomi::sim
