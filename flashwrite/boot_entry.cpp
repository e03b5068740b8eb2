#include "flashwrite/boot_entry.h"

#include <algorithm>
#include <span>

#include "flashwrite/outcomes.h"

namespace kakikomi {

namespace {

constexpr std::string_view kPortOpenFailed = "通信ポートのオープンに失敗しました。";
constexpr uint8_t kMatchByte = 0x00;    // the bit-rate matching's byte, and its answer
constexpr uint8_t kHandshake = 0x55;    // sent once the rate matches
constexpr uint8_t kWriterReady = 0xAA;  // the writer program runs

// The baud index of a bit rate the matching tries: 600 x 2^index.
int16_t BaudIndexOf(uint32_t rate) {
  int16_t index = 0;
  while ((600u << index) < rate) ++index;
  return index;
}

constexpr int32_t kEchoLimitMs = 10000;  // the download's echo and the ready byte
constexpr int32_t kReadPauseMs = 1000;   // before a further read of all that waits
constexpr int32_t kReadLimitMs = 1500;   // for the bytes of a further read
// The longest a writer may take from its download to its ready byte: as
// long as the echo and both further reads of the limited wait take.
constexpr int32_t kReadyLimitMs = kEchoLimitMs + 2 * (kReadPauseMs + kReadLimitMs);

// The writer answers its download with an echo of every byte, then its
// ready byte. chip.ready_reads_limited: after the bytes counted, at most two
// further reads of all that waits, each after a pause; otherwise one byte at
// a time until the ready byte, while bytes come, up to kReadyLimitMs from
// the echo's start at t0: a line that never stops bringing other bytes
// (noise, a board running its own program) must not hold the write forever.
std::optional<Step> AwaitReady(Session& s, const ChipRow& chip, int looked_at, int32_t t0) {
  int further_reads = 0;
  const int32_t deadline = AddMs(t0, kReadyLimitMs);
  while (looked_at != kWriterReady) {
    if (chip.ready_reads_limited) {
      if (further_reads == 2) return Step::ReadyNotSeen;
      s.Pause(kReadPauseMs);
      if (auto failed = s.Await(Step::ReadySilent, kReadLimitMs)) return failed;
      looked_at = s.TakeWaiting();
      ++further_reads;
    } else {
      const int32_t left = MsBetween(s.Timer(), deadline);
      if (left <= 0) return Step::ReadySilent;
      if (auto failed = s.Await(Step::ReadySilent, std::min(kReadLimitMs, left))) return failed;
      looked_at = s.TakeByte();
    }
  }
  return std::nullopt;
}

std::optional<Step> DownloadWriter(Session& s, const ChipRow& chip, const WriterImage& writer,
                                   bool line_is_simulated) {
  // A writer that cannot be loaded is told before a byte of it goes out:
  // half a download leaves the target waiting for bytes that never come.
  if (writer.state == WriterImage::State::Unreadable) return Step::WriterUnreadable;
  if (writer.state == WriterImage::State::Malformed) return Step::WriterMalformed;
  // The simulator's stand-in only echoes: on a real board the write would
  // fail at a wrong reply that names no cause.
  SerialLink& link = s.link();
  if (writer.stand_in && !line_is_simulated &&
      !link.port().LeadsToSimulatedBoard(link.LastDevice())) {
    return Step::WriterIsStandIn;
  }
  const auto n = static_cast<int32_t>(writer.bytes.size());

  s.Send(static_cast<uint8_t>(n / 256));
  s.Send(static_cast<uint8_t>(n % 256));
  s.SendEach(writer.bytes);

  const int32_t t0 = s.Timer();
  const bool in_time = s.AwaitBytes(n + 3, kEchoLimitMs, t0);
  if (!in_time && s.InputCount() <= n) return Step::DownloadUnechoed;
  const int32_t counted = s.InputCount();
  const int last = s.TakeCount(counted);
  // The target runs what it took in, and echoes what it took: an echo that
  // differs from what was sent says the writer now in its RAM is another
  // program, which must not be spoken to as the writer.
  const std::span<const uint8_t> echo = s.Buffer().first(
      static_cast<std::size_t>(std::clamp<int32_t>(counted, 0, kTransferBufferSize)));
  const auto length = [n](std::size_t i) {
    return static_cast<uint8_t>(i == 0 ? n / 256 : n % 256);
  };
  for (std::size_t i = 0; i < echo.size() && i < writer.bytes.size() + 2; ++i) {
    if (echo[i] != (i < 2 ? length(i) : writer.bytes[i - 2])) return Step::DownloadGarbled;
  }
  return AwaitReady(s, chip, last, t0);
}

}  // namespace

std::optional<Step> BootAndDownload(Session& s, WriteOperator& op, const WriteRequest& request) {
  const ChipRow& chip = RowOf(request.chip);
  SerialLink& link = s.link();
  if (chip.timer_shown_first) op.TimerRead(s.Timer());

  // A chip whose boot program is matched at one rate has had its settings
  // loaded (by the writer) and that rate chosen before the port is touched.
  const bool tries_rates = chip.rates_tried[0] != 0;
  if (tries_rates) {
    link.SetLine(request.line);
    op.Busy(true);
    link.SetBaudIndex(4);
  }
  if (link.OpenComPort() == 0) {
    op.Tell(Notice::PortOpenFailed, kPortOpenFailed);
    EndProgramNow(op, EndReason::PortOpenFailed, link.LastOpenError());
  }
  link.MarkOpen();

  // Once the zeros have had their answer, or their time ran out at
  // deadline: the answer must be 0x00, and the handshake's its own.
  auto handshake = [&](int32_t deadline) -> std::optional<Step> {
    if (Past(s.Timer(), deadline)) return Step::MatchSilent;
    if (s.Gather(), s.First() != kMatchByte) return Step::MatchNotZero;
    s.Send(kHandshake);
    s.Pause(100);
    if (s.Gather(), s.First() != chip.answer_to_55) return Step::Answer55Wrong;
    op.RateMatched(link.LineRate());
    return std::nullopt;
  };

  if (!tries_rates) {
    const int32_t deadline = AddMs(s.Timer(), 1500);
    s.SendZerosUntil(deadline);
    return handshake(deadline);
  }

  int32_t deadline = 0;
  bool answered = false;
  for (uint32_t rate : chip.rates_tried) {
    if (rate == 0) break;
    link.SetBaudIndex(BaudIndexOf(rate));
    if (!link.SetLineRate(rate)) return Step::RateRefused;
    deadline = AddMs(s.Timer(), 1000);
    s.SendZerosUntil(deadline);
    if (s.InputCount() != 0) {
      answered = true;
      break;
    }
  }
  // None answered: the index ends one below the last rate tried, where a
  // loop counting down the indices stops.
  if (!answered) link.SetBaudIndex(static_cast<int16_t>(link.BaudIndex() - 1));
  if (const auto failed = handshake(deadline)) return failed;

  return DownloadWriter(s, chip, request.writer, request.line_is_simulated);
}

WriteResult ReportOutcome(Session& s, WriteOperator& op, const ChipRow& chip, Step end,
                          int blocks_done) {
  const std::string line_lost = s.link().LineGone() ? s.link().LineLostReason() : std::string();
  if (chip.pointer_before_close) {
    op.Busy(false);
    s.link().Close();
  } else {
    s.link().Close();
    op.Busy(false);
  }
  WriteResult r = ResultOf(chip.chip, end, line_lost);
  r.blocks_done = blocks_done;
  op.Outcome(r);
  return r;
}

}  // namespace kakikomi
