// The line a write talks to the target on: opening the port with the
// serial settings it is given, and the byte transfer and timing the write
// sequences are made of.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "serial/clock.h"
#include "serial/operator.h"
#include "serial/port.h"

namespace kakikomi {

class StopSignal;

// The serial settings, as the settings file and the serial settings dialog
// hold them (settings/com_settings.h reads and stores them).
struct ComSettings {
  int16_t ComPortIndex = 0;
  int16_t BaudIndex = 3;
  int16_t DataSizeIndex = 1;
  int16_t StopBitIndex = 0;
  int16_t ParityIndex = 0;
  int16_t FlowIndex = 0;
  int16_t RxCRLF = 0;
  int16_t TxCRLF = 1;
};

// Bit rate of a baud index: the table 600 ... 115200 for 0 to 9 (7 is 56000),
// nothing for 10 and 11 (the port keeps its rate), 600 x 2^index otherwise
// while it fits a signed 32-bit value.
std::optional<uint32_t> BaudRateOf(int index);

// The line settings the serial settings ask a port for.
LineSettings LineSettingsOf(const ComSettings& com);

inline constexpr int kTransferBufferSize = 12001;

// What the next opening opens.
struct LineRequest {
  ComSettings com;  // as stored under [COM]
  // The devices COM1..COM3 name; the system's own by default.
  std::array<std::string, 3> com_devices{DefaultComDevice(0), DefaultComDevice(1),
                                         DefaultComDevice(2)};
  std::string device_override;  // opened in place of com_devices[com.ComPortIndex]
};

class SerialLink {
 public:
  // The link's own input queue, filled from the port at each count, wait
  // and send: a system that holds fewer unread bytes (Linux keeps 4095 of
  // a terminal) does not lose a long echo.
  static constexpr int kInputQueueSize = 12800;
  // The system's output queue, where it can be sized.
  static constexpr int kOutputQueueSize = 1200;
  // A send that has not got out in 100 ms and 1 ms per byte fails.
  static constexpr int kWriteConstantMs = 100;
  static constexpr int kWritePerByteMs = 1;

  SerialLink(PortServices& port, Clock& clock, Operator& op, LineRequest line = {});

  // --- Port opening and configuration ---
  // The line the next opening opens. Like a fresh start of the program, it
  // takes the port as not open: a handle still held can then be taken over
  // at the force question.
  void SetLine(const LineRequest& line);
  const LineRequest& Line() const { return line_; }
  // The stop the link's waits, pauses and sends watch (null: none). Once it
  // is requested they end the program with EndReason::Stopped.
  void SetStop(const StopSignal* stop) { stop_ = stop; }
  // -1 when the port is open and configured, 0 when it is not.
  int32_t OpenComPort();
  void CloseComPort(int handle);

  // The device a port index names, as the request's com_devices tell.
  std::string DeviceName(int port_index) const;
  // The device the last opening attempt used, and the system's reason when
  // it failed, for the front ends' messages.
  const std::string& LastDevice() const { return last_device_; }
  const std::string& LastOpenError() const { return last_open_error_; }

  // --- Byte transfer and timing ---
  // Sends cells 0 to count - 1 of buffer.
  void SendBytes(std::span<const uint8_t> buffer, int32_t count);
  int32_t InputCount();
  // count when exactly count bytes were read, 0 otherwise. Never takes more
  // than the buffer holds; the rest stays queued.
  int32_t ReceiveExact(std::span<uint8_t> buffer, int32_t count);
  // The number of bytes gathered from cell 0 until 170 ms pass with nothing
  // more arriving.
  int32_t ReceiveAll(std::span<uint8_t> buffer);
  void WaitMs(float ms);
  // True when count bytes are waiting in time, false when timed out. start
  // is a TimerMs reading; by default the reading at the call.
  bool WaitForInput(int32_t limit, int32_t count = 1, std::optional<int32_t> start = {});

  // True once the port said its line is gone (see PortServices::LineLost):
  // from then on counts are 0, so no wait waits for bytes that never come,
  // sends are not tried (nor their failure asked about), and each wait runs
  // out its limit, so the dialogue comes to the chip's "no answer" outcome.
  // Cleared by the next opening.
  bool LineGone();
  // The system's reason when the line went away; empty while it is there.
  const std::string& LineLostReason() const { return lost_reason_; }

  // --- The state as the write sequences change it ---
  const ComSettings& Com() const { return line_.com; }
  int16_t BaudIndex() const { return line_.com.BaudIndex; }
  void SetBaudIndex(int16_t index) { line_.com.BaudIndex = index; }
  // Puts the open line at this bit rate; false when the port refuses it.
  bool SetLineRate(uint32_t rate);
  uint32_t LineRate() const { return frame_.rate; }
  void MarkOpen() { open_ = true; }
  bool IsOpen() const { return open_; }
  int Handle() const { return handle_; }
  void Close() { CloseComPort(handle_); }
  // True after Ignore to a failed send, until the settings dialog's OK.
  bool SendErrorsIgnored() const { return send_errors_ignored_ != 0; }
  // With sends silenced nothing holds the thread for a byte's time on the
  // line: wait up to max_us for input instead, so a loop of sends does not
  // spin.
  void HoldWhileSilenced(int64_t max_us) {
    if (send_errors_ignored_ != 0) Block(max_us);
  }
  // The longest a long pause sleeps between two looks at the window and the
  // stop.
  void SetPollMicros(int64_t us) { poll_micros_ = us; }

  int32_t Timer() { return clock_.TimerMs(); }
  int32_t Tick() { return clock_.TickCount(); }

  PortServices& port() { return port_; }
  Clock& clock() { return clock_; }
  Operator& op() { return op_; }

 private:
  PortServices& port_;
  Clock& clock_;
  Operator& op_;
  LineRequest line_;
  const StopSignal* stop_ = nullptr;
  int handle_ = -1;
  bool open_ = false;
  int16_t send_errors_ignored_ = 0;
  LineFrame frame_;
  std::deque<uint8_t> input_;
  int queue_count_ = 0;  // the count of the latest status query
  int64_t poll_micros_ = 1000;
  std::string last_device_;
  std::string last_open_error_;
  int held_handle_ = -1;
  bool lost_ = false;
  std::string lost_reason_;
  bool read_failed_ = false;  // a read of the port failed during this receive
  // Bytes sent since the link last took what waits in the system: a run of
  // sends with no wait between (a download, the 3048F's data) is drained
  // once this reaches kSentBetweenFills, well before the echoes could fill
  // what the system holds (4095 bytes on Linux).
  int sent_unfilled_ = 0;
  static constexpr int kSentBetweenFills = 1024;
  // The last wait ended on bytes its own read took: the receive after it
  // counts what the link holds without asking the system again, and waits
  // in the port at once for any byte still to come.
  bool waited_in_ = false;

  int64_t BlockMicros(int32_t now, int32_t deadline) const;
  // Blocks a waiting loop's turn in the port: until input, the stop or us
  // pass. True when it took bytes without filling its area: all the system
  // held, on a port whose wait reads what waits (Windows' reads one byte,
  // and the link's next read takes the rest).
  bool Block(int64_t us);
  // Moves what the port has into the input queue while it has room; false
  // when the port failed.
  bool Fill();
  // Takes n bytes from the head of the input queue into out.
  void Take(uint8_t* out, int n);
  // Ends the program when the stop was requested.
  void CheckStop();
};

}  // namespace kakikomi
