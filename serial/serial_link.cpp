#include "serial/serial_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "serial/stop_signal.h"

namespace kakikomi {

namespace {

constexpr const char* kAlreadyOpen = "ポートはすでにオープンされています。";
constexpr const char* kForceQuestion = "設定のポートを開くことが出来ません。強制的に開きますか？";
constexpr const char* kSetupFailed = "通信ポートの初期化に失敗しました";
constexpr const char* kCloseFailed = "通信ポートのクローズに失敗しました。";
constexpr const char* kSendQuestion = "制御機器は正常に接続されていますか？実行を続行しますか？";

}  // namespace

std::optional<uint32_t> BaudRateOf(int index) {
  static constexpr uint32_t kTable[] = {600,   1200,  2400,  4800,  9600,
                                        19200, 38400, 56000, 57600, 115200};
  if (index >= 0 && index <= 9) return kTable[index];
  if (index == 10 || index == 11) return std::nullopt;
  // Rounded to nearest, ties to even, as a conversion of the double to a
  // 32-bit integer in the current rounding mode gives it.
  const double rate = std::nearbyint(600.0 * std::exp2(static_cast<double>(index)));
  if (rate < 1.0 || rate > 2147483647.0) return std::nullopt;
  return static_cast<uint32_t>(rate);
}

LineSettings LineSettingsOf(const ComSettings& com) {
  LineSettings s;
  s.rate = BaudRateOf(com.BaudIndex);
  s.data_bits = static_cast<uint8_t>(com.DataSizeIndex + 7);
  s.parity = static_cast<uint8_t>(com.ParityIndex);
  if (com.StopBitIndex == 0) {
    s.stop_bits = 0;
  } else if (com.StopBitIndex == 1) {
    s.stop_bits = 2;
  }
  if (com.FlowIndex == 1) {
    s.xon_xoff = true;
  } else if (com.FlowIndex == 0) {
    s.xon_xoff = false;
  }
  s.write_limit_ms = SerialLink::kWriteConstantMs;
  s.write_limit_per_byte_ms = SerialLink::kWritePerByteMs;
  s.system_input_queue = SerialLink::kInputQueueSize;
  s.system_output_queue = SerialLink::kOutputQueueSize;
  return s;
}

SerialLink::SerialLink(PortServices& port, Clock& clock, Operator& op, LineRequest line)
    : port_(port), clock_(clock), op_(op), line_(std::move(line)) {}

// --- Port opening and configuration ---

void SerialLink::SetLine(const LineRequest& line) {
  open_ = false;
  line_ = line;
}

std::string SerialLink::DeviceName(int port_index) const {
  if (port_index < 0 || port_index > 2) return {};
  return line_.com_devices[static_cast<std::size_t>(port_index)];
}

int32_t SerialLink::OpenComPort() {
  if (open_) {
    op_.Tell(Notice::AlreadyOpen, kAlreadyOpen);
    return 0;
  }
  for (;;) {
    last_device_ =
        line_.device_override.empty() ? DeviceName(line_.com.ComPortIndex) : line_.device_override;
    last_open_error_.clear();
    int h = PortServices::kNotOpened;
    if (last_device_.empty()) {
      last_open_error_ = fmt::format("port index {} names no device", line_.com.ComPortIndex);
    } else {
      h = port_.Open(last_device_, LineSettingsOf(line_.com), &frame_, &last_open_error_);
      if (h > 0) last_open_error_.clear();
    }
    if (h > 0) {
      handle_ = h;
      held_handle_ = h;
      input_.clear();
      queue_count_ = 0;
      op_.PortOpened(last_device_, h);
      break;
    }
    if (h == PortServices::kSetupFailed) {
      handle_ = -1;
      op_.Tell(Notice::PortSetupFailed, kSetupFailed);
      EndProgramNow(op_, EndReason::PortSetupFailed, kSetupFailed);
    }
    if (h == PortServices::kRefused) {
      // The port closed the device again: nothing is held.
      handle_ = -1;
      open_ = false;
      return 0;
    }
    handle_ = -1;
    op_.OpenFailed(last_device_, last_open_error_);
    if (op_.Ask(Question::ForceOpen, kForceQuestion) == Answer::Yes) {
      // Only a handle this link opened and still holds can be taken over; a
      // number from an earlier run cannot.
      if (held_handle_ <= 0) return 0;
      if (!port_.Configure(held_handle_, LineSettingsOf(line_.com), &frame_)) {
        port_.Close(held_handle_);
        held_handle_ = -1;
        open_ = false;
        return 0;
      }
      handle_ = held_handle_;
      break;
    }
    op_.SerialSettingsDialogWithDevices(line_.com, send_errors_ignored_, line_.com_devices);
  }

  open_ = true;
  lost_ = false;
  lost_reason_.clear();
  return -1;
}

void SerialLink::CloseComPort(int handle) {
  if (!open_) return;
  if (port_.Close(handle)) {
    open_ = false;
    if (held_handle_ == handle) held_handle_ = -1;
    input_.clear();
    queue_count_ = 0;
  } else {
    op_.Tell(Notice::PortCloseFailed, kCloseFailed);
  }
}

bool SerialLink::SetLineRate(uint32_t rate) {
  // The rate the link times its line by is the one asked for, taken or not.
  frame_.rate = rate;
  return port_.SetRate(handle_, rate);
}

// --- Byte transfer and timing ---

void SerialLink::CheckStop() {
  if (stop_ != nullptr && stop_->Requested()) {
    EndProgramNow(op_, EndReason::Stopped, "stopped");
  }
}

bool SerialLink::LineGone() {
  if (!lost_ && open_) {
    std::string reason;
    if (port_.LineLost(handle_, &reason)) {
      lost_ = true;
      lost_reason_ = reason.empty() ? "the line hung up" : reason;
    }
  }
  return lost_;
}

bool SerialLink::Fill() {
  sent_unfilled_ = 0;
  std::array<uint8_t, 4096> area;
  for (;;) {
    // The count query also tells a device that is gone, which a read that
    // gives nothing does not; and a read is asked only for what waits.
    const int waiting = port_.BytesWaiting(handle_);
    if (waiting < 0) return false;
    const int room = kInputQueueSize - static_cast<int>(input_.size());
    if (waiting == 0 || room <= 0) return true;
    const int got =
        port_.Read(handle_, area.data(),
                   std::min<int>({room, waiting, static_cast<int>(std::ssize(area))}), 0, stop_);
    if (got < 0) {
      read_failed_ = true;
      return false;
    }
    if (got == 0) return true;
    input_.insert(input_.end(), area.begin(), area.begin() + got);
  }
}

void SerialLink::Take(uint8_t* out, int n) {
  std::copy_n(input_.begin(), n, out);
  input_.erase(input_.begin(), input_.begin() + n);
}

bool SerialLink::Block(int64_t us) {
  // A line that is gone wakes every wait on it at once: sleep instead, so
  // the wait runs out its time as one with no answer does, and the loops
  // bounded by time end without spinning a core.
  const int room = kInputQueueSize - static_cast<int>(input_.size());
  bool drained = false;
  if (!open_ || LineGone() || room <= 0) {
    clock_.SleepUnlessStopped(us, stop_);
  } else {
    std::array<uint8_t, 4096> area;
    const int max = std::min<int>(room, std::ssize(area));
    const int got = port_.Read(handle_, area.data(), max, us, stop_);
    if (got > 0) input_.insert(input_.end(), area.begin(), area.begin() + got);
    // A read that did not fill its area took all the system held (on a
    // port whose wait reads all that waits).
    drained = got > 0 && got < max;
    if (drained) sent_unfilled_ = 0;
    if (got < 0) read_failed_ = true;
  }
  CheckStop();
  return drained;
}

void SerialLink::SendBytes(std::span<const uint8_t> buffer, int32_t count) {
  CheckStop();
  if (send_errors_ignored_ != 0) return;
  // Never more than the buffer holds.
  const int n = static_cast<int>(std::clamp<int64_t>(count, 0, std::ssize(buffer)));
  // Asking to retry a send on a line that is gone would ask for ever. The
  // bytes still take their time on the line, so loops of sends paced by the
  // line end by their limits as before.
  auto gone = [&] {
    if (!LineGone()) return false;
    clock_.SleepUnlessStopped(std::max<int64_t>(LineTimeMicros(frame_, n), 1), stop_);
    return true;
  };
  if (gone()) return;
  for (;;) {
    if (port_.Write(handle_, buffer.data(), n)) {
      // A long send, or a long run of sends, echoed by the target would
      // overrun a system that holds fewer bytes before the next count; a
      // send followed by its wait is drained by the wait's read.
      sent_unfilled_ += n;
      if (sent_unfilled_ >= kSentBetweenFills) Fill();
      read_failed_ = false;
      return;
    }
    if (gone()) return;
    CheckStop();
    op_.SendFailed(port_.FailureReason());
    switch (op_.Ask(Question::SendFailed, kSendQuestion)) {
      case Answer::Abort:
        CloseComPort(handle_);
        EndProgramNow(op_, EndReason::SendAborted, "send aborted");
      case Answer::Ignore:
        send_errors_ignored_ = 1;
        return;
      default:  // Retry
        break;
    }
  }
}

int32_t SerialLink::InputCount() {
  if (lost_) return queue_count_ = 0;
  const bool counted = Fill();
  // A failed query leaves the count of the last one, as the status record
  // is then not filled; unless the line is gone, when that count would
  // promise bytes that never come and a gathering loop would wait for them
  // for ever.
  if (counted) {
    queue_count_ = static_cast<int>(input_.size());
  } else if (LineGone()) {
    queue_count_ = 0;
  }
  return queue_count_;
}

int64_t SerialLink::BlockMicros(int32_t now, int32_t deadline) const {
  // Until just past the deadline; the port wakes the wait at every arrival
  // and at the stop.
  const int64_t us = (static_cast<int64_t>(deadline) - now + 1) * 1000;
  return std::max<int64_t>(us, 1);
}

int32_t SerialLink::ReceiveExact(std::span<uint8_t> buffer, int32_t count) {
  read_failed_ = false;
  const int32_t deadline = AddMs(clock_.TickCount(), 1000 + 2 * (count & 0x3FF));
  // Right after a wait, or a read of its own, that took bytes, what the
  // link holds is the count, and more is waited for in the port at once
  // (its wait returns at once for bytes still in the system): no count is
  // asked of the system then.
  bool fresh = std::exchange(waited_in_, false);
  for (;;) {
    CheckStop();
    if (fresh && !lost_ && open_) {
      queue_count_ = static_cast<int>(input_.size());
    } else {
      InputCount();
    }
    const int32_t now = clock_.TickCount();
    if (!(queue_count_ < count && !Past(now, deadline))) break;
    fresh = Block(BlockMicros(now, deadline));
  }
  // A read of the port that failed on the way gives nothing, as the read
  // itself failing would.
  if (read_failed_) {
    InputCount();
    return 0;
  }
  const int want = static_cast<int>(std::min<int64_t>(
      {queue_count_, kTransferBufferSize, std::ssize(buffer), std::ssize(input_)}));
  Take(buffer.data(), want);
  queue_count_ -= want;
  return want == count ? count : 0;
}

int32_t SerialLink::ReceiveAll(std::span<uint8_t> buffer) {
  int32_t n = 0;
  read_failed_ = false;
  for (;;) {
    InputCount();
    if (read_failed_) {
      InputCount();
      return 0;
    }
    if (queue_count_ == 0) return n;
    const int want = static_cast<int>(std::min<int64_t>(
        {queue_count_, kTransferBufferSize, std::ssize(buffer) - n, std::ssize(input_)}));
    // A full buffer ends the gathering; the rest stays queued.
    if (want <= 0) return n;
    Take(buffer.data() + n, want);
    queue_count_ -= want;
    n += want;
    WaitMs(170);
  }
}

void SerialLink::WaitMs(float ms) {
  const int32_t t0 = clock_.TickCount();
  double target = static_cast<double>(t0) + static_cast<double>(ms);
  const bool long_pause = ms > 1000;
  // The stop is taken at every pause: a loop of 170 ms gathering pauses
  // would otherwise keep the write from ending when it is asked to.
  auto reading = [&] {
    CheckStop();
    return clock_.TickCount();
  };
  if (target > 2147483647.0) {
    target -= 4294967296.0;
    while (reading() >= 0) clock_.SleepUnlessStopped(poll_micros_, stop_);
  }
  for (int32_t now = reading(); !(now > target); now = reading()) {
    // A pause sleeps out in one go, woken only by the stop; a long one
    // reads the tick count every millisecond, so it ends on the tick its
    // length names however the counter moves.
    int64_t us = static_cast<int64_t>((target - now) * 1000.0) + 1000;
    if (long_pause) us = std::min<int64_t>(us, poll_micros_);
    clock_.SleepUnlessStopped(std::max<int64_t>(us, 1), stop_);
  }
}

bool SerialLink::WaitForInput(int32_t limit, int32_t count, std::optional<int32_t> start) {
  const int32_t deadline = AddMs(start ? *start : clock_.TimerMs(), limit);
  waited_in_ = false;
  bool drained = false;
  for (bool blocked = false;; blocked = true) {
    CheckStop();
    const auto queued = static_cast<int32_t>(input_.size());
    // Nothing held yet: the port's wait returns at once when bytes wait
    // in the system, and meets a line that is gone, so no count is asked
    // before it. What a wait read is counted without asking the system
    // again, and the receive after it takes it so.
    if (!blocked && !lost_ && open_ && queued < count && !Past(clock_.TimerMs(), deadline)) {
      drained = Block(BlockMicros(clock_.TimerMs(), deadline));
      continue;
    }
    const bool read_in = blocked && !lost_ && queued >= count;
    const int32_t waiting = read_in ? (queue_count_ = queued) : InputCount();
    const int32_t now = clock_.TimerMs();
    if (!(waiting < count && !Past(now, deadline))) {
      waited_in_ = read_in && drained;
      break;
    }
    drained = Block(BlockMicros(now, deadline));
  }
  return !Past(clock_.TimerMs(), deadline);
}

}  // namespace kakikomi
