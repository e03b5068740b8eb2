// The port services on a POSIX terminal device (Linux termios).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "serial/port.h"
#include "serial/pseudo_terminal.h"
#include "serial/send_pacing.h"

namespace kakikomi {

// The kernel's own terminal record with the speeds in plain bits per second
// (Linux generic ABI: x86, ARM, RISC-V), read and written with TCGETS2 and
// TCSETS2. Declared here because the kernel header that has it cannot be
// included beside <termios.h>.
struct KernelTermios {
  uint32_t c_iflag;
  uint32_t c_oflag;
  uint32_t c_cflag;
  uint32_t c_lflag;
  uint8_t c_line;
  uint8_t c_cc[19];
  uint32_t c_ispeed;
  uint32_t c_ospeed;
};

// The frame a terminal record has (XON/XOFF counts when it goes both ways).
LineFrame FrameFromTermios(const KernelTermios& t);
// The record for frame, starting from t (the other fields stay): raw mode,
// rate, data bits, parity, stop bits, XON/XOFF with its characters. False
// for a frame no terminal can have (rate 0, data bits outside 5..8, parity
// code above 4, stop code above 2).
bool TermiosFromFrame(const LineFrame& frame, KernelTermios* t);

// Another process that has the device open, as "name (pid N)"; empty when
// none is seen (processes of other users cannot be looked into). The holder
// of a pseudo-terminal's master, its far end, does not count.
std::string OtherHolder(const std::string& device);

// A serial device opened for this program alone: TIOCEXCL keeps other
// openers out, and an advisory flock beside it keeps out those TIOCEXCL lets
// through (root). The line is always raw, so every byte value passes
// unchanged; any bit rate the driver takes is set, 56000 included, through
// the kernel's arbitrary-rate interface. Handles are file descriptors.
class PosixPort final : public PortServices {
 public:
  PosixPort() = default;
  ~PosixPort() override;
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;

  // The system's own queues serve: there is nothing to size on Linux.
  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Configure(int handle, const LineSettings& settings, LineFrame* frame) override;
  bool Close(int handle) override;
  // Gives up when the bytes have not got out within the opening's write
  // limit (held by XOFF, say).
  bool Write(int handle, const uint8_t* data, int count) override;
  // Waits in ppoll on the device and the stop's descriptor.
  int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override;
  int BytesWaiting(int handle) override;
  // Known from a count, read or write that failed as only a vanished device
  // fails (EIO, ENXIO, ENODEV), or a wait that saw the line hang up. (A raw
  // read that gives nothing says nothing: it does so on a live line too.)
  bool LineLost(int handle, std::string* reason) override;
  // A pseudo-terminal (kakikomi-sim's boards), or a device the environment
  // names as simulated.
  bool LeadsToSimulatedBoard(const std::string& device) const override {
    return DeviceIsSimulated(device);
  }

  // The system's reason for the latest failure of any call.
  const std::string& LastError() const { return last_error_; }
  std::string FailureReason() const override { return last_error_; }

  // How the driver's serial flags are read and set (TIOCGSERIAL and
  // TIOCSSERIAL with a struct serial_struct); ioctl unless a test stands in.
  using SerialFlagsCall = int (*)(int fd, unsigned long request, void* serial);
  void SetSerialFlagsCall(SerialFlagsCall call) { serial_call_ = call; }

 private:
  struct Line {
    // How sends are held until they are on the line; it knows when the
    // last one ended.
    std::shared_ptr<SendPacing> pacing;
    LineFrame frame;  // the frame writes are timed in
    int write_limit_ms = 100;
    int write_limit_per_byte_ms = 1;
    // Why the line is gone, once it is; empty while it is there.
    std::string lost;
    // A USB adapter holds received bytes back for its latency timer (16 ms
    // on FTDI's) unless asked for low latency: each acknowledgement would
    // wait that long. Set at opening where the driver knows the flag, and
    // put back as it was at closing.
    bool low_latency_set = false;
    // A write failed: whether the line is gone is asked of the count.
    bool write_failed = false;
  };
  void AskLowLatency(int fd, Line* line);
  bool WriteFailed(Line* line, int err);
  void RestoreLatency(int fd, const Line& line);
  SerialFlagsCall serial_call_ = nullptr;
  Line* Find(int handle);
  bool Fail(const char* what, int err);
  // Records the line as gone when err says the device is; gives err.
  static int NoteLost(Line* line, int err);

  std::map<int, Line> lines_;
  std::string last_error_;
};

}  // namespace kakikomi
