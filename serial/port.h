// The serial port services the link logic is built on: open a device
// exclusively, set queue sizes, read and write the line settings, set
// time-outs, count and read waiting bytes, write, close. Handles are numbers
// greater than 0 (a POSIX file descriptor, or a simulated port's number);
// -1 means no handle.
#pragma once

#include <cstdint>
#include <string>

namespace kakikomi {

// The port's state record. The fields the link logic changes are named; what
// else the port reported travels in `opaque` (for a POSIX port, its termios)
// and is handed back unchanged.
struct PortState {
  uint32_t BaudRate = 0;
  uint8_t ByteSize = 8;  // data bits, 5 to 8
  uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  uint8_t XonChar = 0x11;
  uint8_t XoffChar = 0x13;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  // Flag word; bits 8 and 9 (mask 0x300) switch XON/XOFF for output and input.
  uint32_t Flags = 0;
  static constexpr uint32_t kOutX = 0x100;
  static constexpr uint32_t kInX = 0x200;
  // Bytes of the system's own record, kept as read.
  std::string opaque;
};

// The time count bytes take on the line in the frame of state: per byte a
// start bit, the data bits, a parity bit when any and the stop bits (StopBits
// 1 is one and a half); rounded to nearest. 0 when the state has no bit rate.
inline int64_t LineTimeNanos(const PortState& state, int64_t count) {
  if (state.BaudRate == 0 || count <= 0) return 0;
  // Counted in half bits so one and a half stop bits stay exact.
  int64_t half_bits = 2 * (1 + int64_t{state.ByteSize}) + (state.Parity != 0 ? 2 : 0);
  half_bits += state.StopBits == 1 ? 3 : state.StopBits == 2 ? 4 : 2;
  const int64_t per_second = 2 * int64_t{state.BaudRate};
  return (count * half_bits * 1000000000 + per_second / 2) / per_second;
}
inline int64_t LineTimeMicros(const PortState& state, int64_t count) {
  return (LineTimeNanos(state, count) + 500) / 1000;
}

struct PortTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};

// The device COM1, COM2 or COM3 (index 0..2) stands for when the settings
// name none: on Linux the first two USB adapters and the first UART, on
// Windows the system's own COMn.
const char* DefaultComDevice(int index);

class PortServices {
 public:
  virtual ~PortServices() = default;

  // Opens the device for reading and writing, for this program alone. Gives
  // a handle > 0, or -1 with the system's reason in *reason.
  virtual int Open(const std::string& device, std::string* reason) = 0;
  // Asks for input and output queues of these sizes.
  virtual bool SetupQueues(int handle, int input_size, int output_size) = 0;
  // Fills state with the port's present settings.
  virtual bool GetState(int handle, PortState* state) = 0;
  // Gives the port the settings; false when it rejects them.
  virtual bool SetState(int handle, const PortState& state) = 0;
  virtual bool SetTimeouts(int handle, const PortTimeouts& timeouts) = 0;
  virtual bool Close(int handle) = 0;
  // Sends the bytes: returns when they have gone out on the line (never
  // sooner than their line time after the previous send ended), or false
  // when the send failed or gave up after the write time-out.
  virtual bool Write(int handle, const uint8_t* data, int count) = 0;
  // Clears the port's line errors and gives the number of bytes waiting in
  // the input queue (-1 on failure).
  virtual int ClearErrorsAndCount(int handle) = 0;
  // Reads at most max bytes of those waiting; never waits. Gives the number
  // read, or -1 on failure.
  virtual int Read(int handle, uint8_t* data, int max) = 0;
  // Blocks until input is waiting or about max_us microseconds pass, so
  // waiting loops never spin a core. A simulated port moves its virtual
  // time here.
  virtual void WaitInput(int handle, int64_t max_us) = 0;
  // True once the line is gone for good: the adapter was pulled, the board's
  // end of the line closed. Counts and reads then fail or give nothing and
  // writes fail; reason gets the system's words. A port that cannot tell
  // keeps the default.
  // The system's words for the latest failed call; empty when the port
  // keeps none.
  virtual std::string FailureReason() const { return {}; }
  virtual bool LineLost(int handle, std::string* reason) {
    (void)handle, (void)reason;
    return false;
  }
};

}  // namespace kakikomi
