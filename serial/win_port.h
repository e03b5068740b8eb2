// The port services on a Win32 communications device.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "serial/port.h"

struct _DCB;

namespace kakikomi {

// The name CreateFileA is given for a device: "COMn" (any case, any n) in
// the device namespace, "\\.\COMn", which is the only form that reaches
// COM10 and above; any other name unchanged.
std::string Win32DeviceName(const std::string& device);

// What the port reports: the named fields from the system's record, the
// record itself in opaque. Of the flag word only the XON/XOFF switches are
// told.
void StateFromDcb(const _DCB& dcb, PortState* state);
// The record for state, starting from dcb: the rate, the frame, the XON/XOFF
// characters, limits and switches. Every other field (the parity check, the
// hardware flow control, the DTR and RTS lines) stays as dcb has it.
void DcbFromState(const PortState& state, _DCB* dcb);

// The system's words for a Win32 error code, in UTF-8, without the closing
// full stop and line break.
std::string Win32ErrorText(unsigned long code);

// A device opened with CreateFileA without sharing, which keeps every other
// opener out for as long as it is held. The device is opened for
// overlapped I/O so that a wait can block on input with a limit
// (WaitCommEvent, then WaitForSingleObject); reads and writes still finish
// before their call returns. Handles are the system's own handle values.
class WinPort final : public PortServices {
 public:
  WinPort() = default;
  ~WinPort() override;
  WinPort(const WinPort&) = delete;
  WinPort& operator=(const WinPort&) = delete;

  int Open(const std::string& device, std::string* reason) override;
  bool SetupQueues(int handle, int input_size, int output_size) override;
  bool GetState(int handle, PortState* state) override;
  bool SetState(int handle, const PortState& state) override;
  // The system takes the read and write time-outs; writes are also given up
  // here once the write time-out has passed.
  bool SetTimeouts(int handle, const PortTimeouts& timeouts) override;
  bool Close(int handle) override;
  bool Write(int handle, const uint8_t* data, int count) override;
  int ClearErrorsAndCount(int handle) override;
  int Read(int handle, uint8_t* data, int max) override;
  void WaitInput(int handle, int64_t max_us) override;
  // Known from a count, read, write or wait that failed as only a device
  // that is gone fails (a USB adapter pulled out: access denied, bad
  // command, device not connected, ...).
  bool LineLost(int handle, std::string* reason) override;
  std::string FailureReason() const override { return last_error_; }

 private:
  struct Line;
  Line* Find(int handle);
  bool Fail(const char* what, unsigned long code);
  // Records the line as gone when code says the device is; gives code.
  static unsigned long NoteLost(Line* line, unsigned long code);

  std::map<int, Line*> lines_;
  std::string last_error_;
};

}  // namespace kakikomi
