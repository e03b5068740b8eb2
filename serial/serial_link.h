// The serial settings, the port handle and flags, and the byte transfer
// operations the write sequences talk to the target with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "serial/clock.h"
#include "serial/operator.h"
#include "serial/port.h"
#include "settings/settings.h"

namespace kakikomi {

// The serial settings, as the settings file and the serial settings dialog
// hold them.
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

inline constexpr int kTransferBufferSize = 12001;

// The device port index 0..2 (COM1..COM3) stands for: keys COM1..COM3 of
// section COM, with the system's defaults (DefaultComDevice: on Linux
// /dev/ttyUSB0, /dev/ttyUSB1, /dev/ttyS0; on Windows \\.\COM1 to
// \\.\COM3); empty for other indices.
std::string ComDeviceName(const Settings& settings, int port_index);

// What the next opening opens.
struct LineRequest {
  ComSettings com;                         // as stored under [COM]
  std::array<std::string, 3> com_devices;  // the devices COM1..COM3 name
  std::string device_override;  // opened in place of com_devices[com.ComPortIndex]; empty: none
};

// The [COM] keys of the settings, and the devices COM1..COM3 name there.
LineRequest StoredLine(const Settings& settings);
// Stores the serial settings under [COM].
void StoreComSettings(const Settings& settings, const ComSettings& com);

class SerialLink {
 public:
  SerialLink(PortServices& port, Clock& clock, Operator& op, LineRequest line = {});

  // --- Port opening and configuration ---
  // The line the next opening opens; the serial settings start over from it.
  void SetLine(const LineRequest& line);
  // -1 when the port is open and configured, 0 when it is not.
  int32_t OpenComPort();
  void CloseComPort(int handle);

  // The device a port index names.
  std::string DeviceName(int port_index) const {
    if (port_index < 0 || port_index > 2) return {};
    return line_.com_devices[static_cast<std::size_t>(port_index)];
  }
  // The device the last opening attempt used, and the system's reason when
  // it failed, for the front ends' messages.
  std::string LastDevice;
  std::string LastOpenError;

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
  int16_t BaudIndex() const { return Com.BaudIndex; }
  void SetBaudIndex(int16_t index) { Com.BaudIndex = index; }
  // Puts the open line at this bit rate; false when the port refuses it.
  bool SetLineRate(uint32_t rate) {
    State.BaudRate = rate;
    return ApplyPortState();
  }
  uint32_t LineRate() const { return State.BaudRate; }
  void MarkOpen() { PortIsOpen = -1; }
  bool IsOpen() const { return PortIsOpen == -1; }
  void Close() { CloseComPort(ComHandle); }
  // With sends silenced nothing holds the thread for a byte's time on the
  // line: wait up to max_us for input instead, so a loop of sends does not
  // spin.
  void HoldWhileSilenced(int64_t max_us) {
    if (SendErrorsIgnored != 0) port_.WaitInput(ComHandle, max_us);
  }

  int32_t Timer() { return clock_.TimerMs(); }
  int32_t Tick() { return clock_.TickCount(); }
  // Hands PortState to the port again (the bit-rate matching changes
  // BaudRate in it); false when the port rejects it.
  bool ApplyPortState();

  // --- State, named as the write sequences know it ---
  ComSettings Com;
  int ComHandle = -1;
  int16_t PortIsOpen = 0;
  int16_t SendErrorsIgnored = 0;
  PortState State;
  PortTimeouts Timeouts;
  std::array<uint8_t, kTransferBufferSize> TransferBuffer{};
  int InputQueueCount = 0;  // cbInQue of the latest status query
  // The longest a waiting loop blocks between two polls when no byte comes.
  int64_t PollMicros = 1000;

  PortServices& port() { return port_; }
  Clock& clock() { return clock_; }
  Operator& op() { return op_; }

 private:
  PortServices& port_;
  Clock& clock_;
  Operator& op_;
  LineRequest line_;
  int held_handle_ = -1;
  bool lost_ = false;
  std::string lost_reason_;
  int64_t BlockMicros(int32_t now, int32_t deadline) const;
  // Blocks a waiting loop's turn: until input or us pass.
  void Block(int64_t us);
};

}  // namespace kakikomi
