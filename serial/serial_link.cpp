#include "serial/serial_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kakikomi {

namespace {

constexpr const char* kSection = "COM";
constexpr int kInputQueueSize = 12800;
constexpr int kOutputQueueSize = 1200;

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
  // Rounded to nearest, ties to even, as the conversion to a 32-bit integer
  // of the original rule does.
  const double rate = std::nearbyint(600.0 * std::exp2(static_cast<double>(index)));
  if (rate < 1.0 || rate > 2147483647.0) return std::nullopt;
  return static_cast<uint32_t>(rate);
}

SerialLink::SerialLink(PortServices& port, Clock& clock, Operator& op, LineRequest line)
    : port_(port), clock_(clock), op_(op), line_(std::move(line)) {
  Com = line_.com;
}

// --- Port opening and configuration ---

void SerialLink::SetLine(const LineRequest& line) {
  PortIsOpen = 0;
  line_ = line;
  Com = line_.com;
}

LineRequest StoredLine(const Settings& settings) {
  LineRequest line;
  auto read = [&](const char* key, int16_t def) {
    return static_cast<int16_t>(settings.ReadIniInt(kSection, key, def));
  };
  ComSettings& c = line.com;
  c.ComPortIndex = read("COMPORT", 0);
  c.BaudIndex = read("BAUDRATE", 3);
  c.DataSizeIndex = read("DATASIZE", 1);
  c.StopBitIndex = read("STOPBIT", 0);
  // No parity when the file says nothing: the boot mode measures the low
  // period of a 0x00 byte in the 8N1 frame, and a parity bit lengthens it.
  c.ParityIndex = read("PARITY", 0);
  c.FlowIndex = read("XFLOW", 0);
  c.RxCRLF = read("RxCRLF", 0);
  c.TxCRLF = read("TxCRLF", 1);
  for (int i = 0; i < 3; ++i) line.com_devices[static_cast<std::size_t>(i)] = ComDeviceName(settings, i);
  return line;
}

void StoreComSettings(const Settings& settings, const ComSettings& com) {
  auto write = [&](const char* key, int16_t value) {
    settings.WriteIniString(kSection, key, NumberText(value));
  };
  write("COMPORT", com.ComPortIndex);
  write("BAUDRATE", com.BaudIndex);
  write("DATASIZE", com.DataSizeIndex);
  write("STOPBIT", com.StopBitIndex);
  write("PARITY", com.ParityIndex);
  write("XFLOW", com.FlowIndex);
  write("RxCRLF", com.RxCRLF);
  write("TxCRLF", com.TxCRLF);
}

std::string ComDeviceName(const Settings& settings, int port_index) {
  if (port_index < 0 || port_index > 2) return {};
  const std::string key = fmt::format("COM{}", port_index + 1);
  std::string dev = settings.ReadIniString(kSection, key);
  // "???" is what an absent key reads as; an empty value names no device
  // either, so both fall back to the default.
  if (dev == "???" || dev.empty()) return DefaultComDevice(port_index);
  return dev;
}

int32_t SerialLink::OpenComPort() {
  if (PortIsOpen == -1) {
    op_.Tell(Notice::AlreadyOpen, kAlreadyOpen);
    return 0;
  }
  for (;;) {
    LastDevice =
        line_.device_override.empty() ? DeviceName(Com.ComPortIndex) : line_.device_override;
    LastOpenError.clear();
    if (LastDevice.empty()) {
      ComHandle = -1;
      LastOpenError = fmt::format("port index {} names no device", Com.ComPortIndex);
    } else {
      ComHandle = port_.Open(LastDevice, &LastOpenError);
      if (ComHandle > 0) LastOpenError.clear();
    }
    if (ComHandle > 0) {
      held_handle_ = ComHandle;
      op_.PortOpened(LastDevice, ComHandle);
      break;
    }
    op_.OpenFailed(LastDevice, LastOpenError);
    if (op_.Ask(Question::ForceOpen, kForceQuestion) == Answer::Yes) {
      // Only a handle this program still holds can be taken over; a number
      // from an earlier run cannot.
      if (held_handle_ > 0) {
        ComHandle = held_handle_;
        break;
      }
      return 0;
    }
    op_.SerialSettingsDialog(Com, SendErrorsIgnored);
  }

  if (!port_.SetupQueues(ComHandle, kInputQueueSize, kOutputQueueSize)) {
    op_.Tell(Notice::PortSetupFailed, kSetupFailed);
    EndProgramNow(op_, EndReason::PortSetupFailed, kSetupFailed);
  }
  port_.GetState(ComHandle, &State);

  if (auto rate = BaudRateOf(Com.BaudIndex)) State.BaudRate = *rate;
  State.ByteSize = static_cast<uint8_t>(Com.DataSizeIndex + 7);
  State.Parity = static_cast<uint8_t>(Com.ParityIndex);
  if (Com.StopBitIndex == 0) {
    State.StopBits = 0;
  } else if (Com.StopBitIndex == 1) {
    State.StopBits = 2;
  }
  if (Com.FlowIndex == 1) {
    State.XonChar = 0x11;
    State.XoffChar = 0x13;
    State.XonLim = 100;
    State.XoffLim = 100;
    State.Flags |= PortState::kOutX | PortState::kInX;
  } else if (Com.FlowIndex == 0) {
    State.Flags &= ~(PortState::kOutX | PortState::kInX);
  }

  if (!port_.SetState(ComHandle, State)) {
    port_.Close(ComHandle);
    if (held_handle_ == ComHandle) held_handle_ = -1;
    PortIsOpen = 0;
    return 0;
  }

  Timeouts.ReadIntervalTimeout = 100;
  Timeouts.ReadTotalTimeoutMultiplier = 1;
  Timeouts.ReadTotalTimeoutConstant = 100;
  Timeouts.WriteTotalTimeoutMultiplier = 1;
  Timeouts.WriteTotalTimeoutConstant = 100;
  port_.SetTimeouts(ComHandle, Timeouts);

  PortIsOpen = -1;
  lost_ = false;
  lost_reason_.clear();
  return -1;
}

void SerialLink::CloseComPort(int handle) {
  if (PortIsOpen != -1) return;
  if (port_.Close(handle)) {
    PortIsOpen = 0;
    if (held_handle_ == handle) held_handle_ = -1;
  } else {
    op_.Tell(Notice::PortCloseFailed, kCloseFailed);
  }
}

bool SerialLink::ApplyPortState() { return port_.SetState(ComHandle, State); }

// --- Byte transfer and timing ---

bool SerialLink::LineGone() {
  if (!lost_ && PortIsOpen == -1) {
    std::string reason;
    if (port_.LineLost(ComHandle, &reason)) {
      lost_ = true;
      lost_reason_ = reason.empty() ? "the line hung up" : reason;
    }
  }
  return lost_;
}

void SerialLink::Block(int64_t us) {
  // A line that is gone wakes every wait on it at once: sleep instead, so
  // the wait runs out its time as one with no answer does, and the loops
  // bounded by time end without spinning a core.
  if (LineGone()) {
    clock_.SleepMicros(us);
  } else {
    port_.WaitInput(ComHandle, us);
  }
}

void SerialLink::SendBytes(std::span<const uint8_t> buffer, int32_t count) {
  if (SendErrorsIgnored != 0) return;
  // Never more than the buffer holds.
  const int n = static_cast<int>(std::clamp<int64_t>(count, 0, std::ssize(buffer)));
  // Asking to retry a send on a line that is gone would ask for ever. The
  // bytes still take their time on the line, so loops of sends paced by the
  // line end by their limits as before.
  auto gone = [&] {
    if (!LineGone()) return false;
    clock_.SleepMicros(std::max<int64_t>(LineTimeMicros(State, n), 1));
    return true;
  };
  if (gone()) return;
  for (;;) {
    if (port_.Write(ComHandle, buffer.data(), n)) return;
    if (gone()) return;
    op_.SendFailed(port_.FailureReason());
    switch (op_.Ask(Question::SendFailed, kSendQuestion)) {
      case Answer::Abort:
        CloseComPort(ComHandle);
        EndProgramNow(op_, EndReason::SendAborted, "send aborted");
      case Answer::Ignore:
        SendErrorsIgnored = 1;
        return;
      default:  // Retry
        break;
    }
  }
}

int32_t SerialLink::InputCount() {
  if (lost_) return InputQueueCount = 0;
  const int n = port_.ClearErrorsAndCount(ComHandle);
  // A failed query leaves the count of the last one, as the status record
  // it stands for is then not filled; unless the line is gone, when that
  // count would promise bytes that never come and a gathering loop would
  // wait for them for ever.
  if (n >= 0) {
    InputQueueCount = n;
  } else if (LineGone()) {
    InputQueueCount = 0;
  }
  return InputQueueCount;
}

int64_t SerialLink::BlockMicros(int32_t now, int32_t deadline) const {
  // Until just past the deadline, unless the window needs its events run
  // sooner; the port wakes the wait at every arrival.
  int64_t us = (static_cast<int64_t>(deadline) - now + 1) * 1000;
  return std::clamp<int64_t>(us, 1, std::max<int64_t>(op_.MaxBlockMicros(), 1));
}

int32_t SerialLink::ReceiveExact(std::span<uint8_t> buffer, int32_t count) {
  const int32_t deadline = AddMs(clock_.TickCount(), 1000 + 2 * (count & 0x3FF));
  for (;;) {
    InputCount();
    op_.LetEventsRun();
    const int32_t now = clock_.TickCount();
    if (!(InputQueueCount < count && !Past(now, deadline))) break;
    Block(BlockMicros(now, deadline));
  }
  std::array<uint8_t, kTransferBufferSize> area;
  const int want = std::min<int64_t>({InputQueueCount, kTransferBufferSize, std::ssize(buffer)});
  const int got = port_.Read(ComHandle, area.data(), want);
  if (got < 0) {
    InputCount();
    return 0;
  }
  std::copy_n(area.begin(), got, buffer.begin());
  return got == count ? count : 0;
}

int32_t SerialLink::ReceiveAll(std::span<uint8_t> buffer) {
  int32_t n = 0;
  std::array<uint8_t, kTransferBufferSize> area;
  for (;;) {
    InputCount();
    if (InputQueueCount == 0) return n;
    const int want =
        std::min<int64_t>({InputQueueCount, kTransferBufferSize, std::ssize(buffer) - n});
    // A full buffer ends the gathering; the rest stays queued.
    if (want <= 0) return n;
    const int got = port_.Read(ComHandle, area.data(), want);
    if (got < 0) {
      InputCount();
      return 0;
    }
    std::copy_n(area.begin(), got, buffer.begin() + n);
    n += got;
    WaitMs(170);
  }
}

void SerialLink::WaitMs(float ms) {
  const int32_t t0 = clock_.TickCount();
  double target = static_cast<double>(t0) + static_cast<double>(ms);
  const bool events = ms > 1000;
  // Short pauses run no window events, but an end already asked for
  // (Ctrl-C, a termination signal) is taken at each of them too: a loop of
  // 170 ms gathering pauses would otherwise keep the program from ending.
  auto reading = [&] {
    if (events) {
      op_.LetEventsRun();
    } else {
      op_.EndIfAsked();
    }
    return clock_.TickCount();
  };
  if (target > 2147483647.0) {
    target -= 4294967296.0;
    while (reading() >= 0) {
      clock_.SleepMicros(events ? std::min<int64_t>(PollMicros, op_.MaxBlockMicros()) : PollMicros);
    }
  }
  for (int32_t now = reading(); !(now > target); now = reading()) {
    // A short pause holds the thread with no events to run: sleep it out in
    // one go. A long one wakes every millisecond at most to run them: a
    // clock sleep cannot be woken by a window event, whatever the front end's
    // block limit for port waits.
    int64_t us = static_cast<int64_t>((target - now) * 1000.0) + 1000;
    if (events) us = std::min<int64_t>({us, op_.MaxBlockMicros(), PollMicros});
    clock_.SleepMicros(std::max<int64_t>(us, 1));
  }
}

bool SerialLink::WaitForInput(int32_t limit, int32_t count, std::optional<int32_t> start) {
  const int32_t deadline = AddMs(start ? *start : clock_.TimerMs(), limit);
  for (;;) {
    op_.LetEventsRun();
    const int32_t waiting = InputCount();
    const int32_t now = clock_.TimerMs();
    if (!(waiting < count && !Past(now, deadline))) break;
    Block(BlockMicros(now, deadline));
  }
  return !Past(clock_.TimerMs(), deadline);
}

}  // namespace kakikomi
