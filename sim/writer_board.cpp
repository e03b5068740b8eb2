/*
 * Leads the dialogue of the chips that take a writer program, from its download to the 'W' that
 * starts a write. Take sends each byte on by phase_: the download is echoed into board_.writer,
 * then TakeStart handles the clock query, the timing bytes and 'W'. After that a derived class
 * takes over through TakeWriting, having supplied the expected timing bytes through TimingBytes.
 */
#include "sim/writer_board.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/line_timing.h"

namespace kakikomi::sim {

void WriterBoard::Take(uint8_t b, int64_t at) {
  SerialUnit& unit = board_.unit;
  if (phase_ == Phase::DownloadLength || phase_ == Phase::Download) {
    TakeDownload(b, at);
    return;
  }
  if (phase_ == Phase::Done) {
    unit.Deviate(fmt::format("{} sent after the dialogue had ended", Hex(b)));
    return;
  }
  int64_t read_at = at;
  // With the serial unit modelled, a byte may not be taken at all, and replies are timed from
  // read_at rather than from its arrival.
  if (board_.opt.sci && !unit.SciTakes(b, at, &read_at)) return;
  // Comparing the queue's length before and after tells SciServed whether this byte was answered.
  const std::size_t queued = unit.Output().size();
  if (!TakeStart(b, read_at)) TakeWriting(b, read_at);
  if (board_.opt.sci) unit.SciServed(read_at, unit.Output().size() != queued);
}

void WriterBoard::TakeDownload(uint8_t b, int64_t at) {
  SerialUnit& unit = board_.unit;
  if (phase_ == Phase::DownloadLength) {
    length_.push_back(b);
    unit.Reply(FaultStep::Echo, {b}, at);
    if (length_.size() < 2) return;
    // High byte first: 0x0C 0x00 announces 3072 bytes.
    download_length_ = static_cast<uint32_t>(length_[0]) << 8 | length_[1];
    board_.writer.clear();
    length_.clear();
    if (download_length_ == 0) {
      unit.Deviate("writer download of length 0");
      StartWriter(at);
    } else {
      phase_ = Phase::Download;
    }
    return;
  }
  board_.writer.push_back(b);
  unit.Reply(FaultStep::Echo, {b}, at);
  if (board_.writer.size() == download_length_) StartWriter(at);
}

void WriterBoard::StartWriter(int64_t at) {
  phase_ = Phase::Clock;
  board_.unit.Reply(FaultStep::Ready, {0xAA}, at);
}

bool WriterBoard::TakeStart(uint8_t b, int64_t at) {
  SerialUnit& unit = board_.unit;
  switch (phase_) {
    case Phase::Clock: {
      if (b != 'S') {
        unit.Deviate(fmt::format("{} sent to the writer (expected 'S', the clock query)", Hex(b)));
        return true;
      }
      const double divisor = 32.0 * board_.matched;
      // At 20 MHz and 19200 bit/s the divisor is 614400, the quotient 32.55 rounds to 33, and N is
      // 32. The clamp keeps N within the one byte it is sent in.
      const int n = static_cast<int>(std::lround(board_.opt.clock_mhz * 1e6 / divisor)) - 1;
      n_reply_ = std::clamp(n, 0, 255);
      const int c = RoundEven(static_cast<double>(board_.matched) * (n_reply_ + 1) * 32 / 1e6);
      timing_expected_ = TimingBytes(c);
      timing_taken_ = 0;
      phase_ = Phase::Timing;
      unit.Reply(FaultStep::Clock, {static_cast<uint8_t>(n_reply_)}, at);
      return true;
    }
    case Phase::Timing: {
      const std::size_t i = timing_taken_++;
      const int want = timing_expected_[i];
      // A wrong timing byte is noted, but the dialogue goes on.
      if (b != static_cast<uint8_t>(want)) {
        unit.Deviate(fmt::format("timing byte {} is {} (expected {} for N = {} at {} bit/s)", i, b,
                                 want & 0xFF, n_reply_, board_.matched));
      }
      if (timing_taken_ == timing_expected_.size()) phase_ = Phase::WriteStart;
      return true;
    }
    case Phase::WriteStart:
      if (b != 'W') {
        unit.Deviate(fmt::format("{} sent after the clock (expected 'W')", Hex(b)));
        return true;
      }
      board_.flash.Erase();
      phase_ = Phase::Writing;
      WriteStarted(at);
      return true;
    // Reached while writing; false tells Take to pass the byte to TakeWriting.
    default:
      return false;
  }
}

}  // namespace kakikomi::sim
