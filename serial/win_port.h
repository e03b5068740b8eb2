// The port services on a Win32 communications device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "serial/port.h"
#include "serial/pseudo_terminal.h"

struct _DCB;

namespace kakikomi {

// The name CreateFileA is given for a device: "COMn" (any case, any n) in
// the device namespace, "\\.\COMn", which is the only form that reaches
// COM10 and above; any other name unchanged.
std::string Win32DeviceName(const std::string& device);

// The frame a system's record has (XON/XOFF counts when it goes both ways).
LineFrame FrameFromDcb(const _DCB& dcb);
// The record for frame, starting from dcb: the rate, the frame, and with
// XON/XOFF its switches, characters (0x11, 0x13) and limits (100). Every
// other field (the parity check, the hardware flow control, the DTR and RTS
// lines) stays as dcb has it.
void DcbFromFrame(const LineFrame& frame, _DCB* dcb);

// The system's words for a Win32 error code, in UTF-8, without the closing
// full stop and line break.
std::string Win32ErrorText(unsigned long code);

// A device opened with CreateFileA without sharing, which keeps every other
// opener out for as long as it is held. Its DCB and its COMMTIMEOUTS are
// the port's own: a read takes what waits, and a wait is a read under
// time-outs that end it at the first byte or at its limit. Handles are the
// system's own handle values.
class WinPort final : public PortServices {
 public:
  WinPort();
  ~WinPort() override;
  WinPort(const WinPort&) = delete;
  WinPort& operator=(const WinPort&) = delete;

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Configure(int handle, const LineSettings& settings, LineFrame* frame) override;
  bool Close(int handle) override;
  bool Write(int handle, const uint8_t* data, int count) override;
  // Waits 100 ms at most, so that its caller sees the stop and Ctrl-C.
  int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override;
  int BytesWaiting(int handle) override;
  // Known from a count, read, write or wait that failed as only a device
  // that is gone fails (a USB adapter pulled out: access denied, bad
  // command, device not connected, ...). Every wait on a line that is gone
  // runs out its limit without touching the device.
  bool LineLost(int handle, std::string* reason) override;
  // A COM port the environment names as simulated (one that Wine maps to a
  // kakikomi-sim board's pseudo-terminal).
  bool LeadsToSimulatedBoard(const std::string& device) const override {
    return DeviceIsSimulated(device);
  }
  std::string FailureReason() const override { return last_error_; }

 private:
  struct Line;
  Line* Find(int handle);
  // Sets the read time-outs for a read that waits total_ms at most for its
  // first byte (0: none); false when the system refused.
  bool ReadLimit(Line* line, unsigned long total_ms);
  bool Fail(const char* what, unsigned long code);
  // Records the line as gone when code says the device is; gives code.
  static unsigned long NoteLost(Line* line, unsigned long code);

  std::map<int, std::unique_ptr<Line>> lines_;
  std::string last_error_;
};

}  // namespace kakikomi
