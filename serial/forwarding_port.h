// A port that hands every call to another port. A wrapper that changes a
// few calls (a wait, a trace, a fault on the line) derives from it and
// overrides only those, so a call added to PortServices reaches the inner
// port everywhere without each wrapper repeating it.
#pragma once

#include <cstdint>
#include <string>

#include "serial/port.h"

namespace kakikomi {

class ForwardingPort : public PortServices {
 public:
  explicit ForwardingPort(PortServices& inner) : inner_(inner) {}

  int Open(const std::string& device, std::string* reason) override {
    return inner_.Open(device, reason);
  }
  bool SetupQueues(int handle, int input_size, int output_size) override {
    return inner_.SetupQueues(handle, input_size, output_size);
  }
  bool GetState(int handle, PortState* state) override { return inner_.GetState(handle, state); }
  bool SetState(int handle, const PortState& state) override {
    return inner_.SetState(handle, state);
  }
  bool SetTimeouts(int handle, const PortTimeouts& timeouts) override {
    return inner_.SetTimeouts(handle, timeouts);
  }
  bool Close(int handle) override { return inner_.Close(handle); }
  bool Write(int handle, const uint8_t* data, int count) override {
    return inner_.Write(handle, data, count);
  }
  int ClearErrorsAndCount(int handle) override { return inner_.ClearErrorsAndCount(handle); }
  int Read(int handle, uint8_t* data, int max) override { return inner_.Read(handle, data, max); }
  void WaitInput(int handle, int64_t max_us) override { inner_.WaitInput(handle, max_us); }
  std::string FailureReason() const override { return inner_.FailureReason(); }
  bool LineLost(int handle, std::string* reason) override {
    return inner_.LineLost(handle, reason);
  }

 protected:
  PortServices& inner() const { return inner_; }

 private:
  PortServices& inner_;
};

}  // namespace kakikomi
