// The serial port services the link is built on: open a device with its
// line settings, change the rate of an open line, write, read what has come
// (waiting for it up to a deadline), count what is waiting, close, and tell
// a line that is gone. Handles are numbers greater than 0 (a POSIX file
// descriptor, a Win32 handle value, or a simulated port's number).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kakikomi {

class StopSignal;

// The frame bytes travel in.
struct LineFrame {
  uint32_t rate = 0;
  uint8_t data_bits = 8;  // 5 to 8
  uint8_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stop_bits = 0;  // 0 one, 1 one and a half, 2 two
  bool xon_xoff = false;  // XON/XOFF flow control both ways
  bool operator==(const LineFrame&) const = default;
};

// What an opening asks of the line. A field left empty keeps what the
// device has (a baud index without a rate, a stop-bit index without a
// code).
struct LineSettings {
  std::optional<uint32_t> rate;
  std::optional<uint8_t> data_bits;
  std::optional<uint8_t> parity;
  std::optional<uint8_t> stop_bits;
  std::optional<bool> xon_xoff;
  // A write that has not got out on the line in this time (constant plus
  // so much per byte) fails.
  int write_limit_ms = 100;
  int write_limit_per_byte_ms = 1;
  // The system's own queues, where it lets a program size them (Windows).
  int system_input_queue = 12800;
  int system_output_queue = 1200;
};

// The frame settings make of the frame a device has now.
LineFrame FrameFor(LineFrame now, const LineSettings& settings);
// False for a frame no line can have: rate 0, data bits outside 5..8,
// parity code above 4, stop code above 2.
bool Possible(const LineFrame& frame);

// The time count bytes take on the line in frame: per byte a start bit,
// the data bits, a parity bit when any and the stop bits (stop code 1 is
// one and a half); rounded to nearest. 0 when the frame has no bit rate.
inline int64_t LineTimeNanos(const LineFrame& frame, int64_t count) {
  if (frame.rate == 0 || count <= 0) return 0;
  // Counted in half bits so one and a half stop bits stay exact.
  int64_t half_bits = 2 * (1 + int64_t{frame.data_bits}) + (frame.parity != 0 ? 2 : 0);
  half_bits += frame.stop_bits == 1 ? 3 : frame.stop_bits == 2 ? 4 : 2;
  const int64_t per_second = 2 * int64_t{frame.rate};
  return (count * half_bits * 1000000000 + per_second / 2) / per_second;
}
inline int64_t LineTimeMicros(const LineFrame& frame, int64_t count) {
  return (LineTimeNanos(frame, count) + 500) / 1000;
}

// The device COM1, COM2 or COM3 (index 0..2) stands for when the settings
// name none: on Linux the first two USB adapters and the first UART, on
// Windows the system's own COMn.
const char* DefaultComDevice(int index);

class PortServices {
 public:
  virtual ~PortServices() = default;

  // What Open gives instead of a handle.
  static constexpr int kNotOpened = -1;    // the device would not open; *reason says why
  static constexpr int kSetupFailed = -2;  // it opened but its queues could not be set up
  static constexpr int kRefused = -3;      // it opened but refused the line settings
  // Opens the device for reading and writing, for this program alone, and
  // puts its line in raw mode with settings. Gives a handle > 0 and the
  // frame in effect in *frame; on kSetupFailed and kRefused the device is
  // closed again.
  virtual int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
                   std::string* reason) = 0;
  // Gives an open line these settings (the queues and limits stay); false
  // when it refuses them, and the line keeps its frame.
  virtual bool Configure(int handle, const LineSettings& settings, LineFrame* frame) = 0;
  // Puts an open line at this bit rate; false when it refuses it.
  bool SetRate(int handle, uint32_t rate) {
    LineSettings s;
    s.rate = rate;
    return Configure(handle, s, nullptr);
  }
  virtual bool Close(int handle) = 0;
  // Sends the bytes: returns when they have gone out on the line (never
  // sooner than their line time after the previous send ended), or false
  // when the send failed or did not get out within its limit.
  virtual bool Write(int handle, const uint8_t* data, int count) = 0;
  // Reads at most max bytes. With bytes waiting it takes them at once;
  // otherwise it blocks in the system until the first byte comes, wait_us
  // pass, or stop (may be null) is requested; it may also end sooner with
  // nothing (a signal on POSIX, a wait kept to 100 ms on Windows), and the
  // caller looks again. Gives the number read (0 when none came), or -1 on
  // failure. A virtual-time port moves its clock here.
  virtual int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) = 0;
  // The number of bytes waiting to be read, -1 on failure.
  virtual int BytesWaiting(int handle) = 0;
  // The system's words for the latest failed call; empty when the port
  // keeps none.
  virtual std::string FailureReason() const { return {}; }
  // True once the line is gone for good: the adapter was pulled, the board's
  // end of the line closed. Counts and reads then fail or give nothing and
  // writes fail; reason gets the system's words. A port that cannot tell
  // keeps the default.
  virtual bool LineLost(int handle, std::string* reason) {
    (void)handle, (void)reason;
    return false;
  }
  // The device leads to a simulated board, not to a real one: the stand-in
  // writer programs of the simulator may be downloaded to it. A port that
  // cannot tell keeps the default, a real board.
  virtual bool LeadsToSimulatedBoard(const std::string& device) const {
    (void)device;
    return false;
  }
};

}  // namespace kakikomi
