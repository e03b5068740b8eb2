// A port that hands every call to another port. A wrapper that changes a
// few calls (a trace, a fault on the line) derives from it and overrides
// only those, so a call added to PortServices reaches the inner port
// everywhere without each wrapper repeating it.
#pragma once

#include <cstdint>
#include <string>

#include "serial/port.h"

namespace kakikomi {

class ForwardingPort : public PortServices {
 public:
  explicit ForwardingPort(PortServices& inner) : inner_(inner) {}

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override {
    return inner_.Open(device, settings, frame, reason);
  }
  bool Configure(int handle, const LineSettings& settings, LineFrame* frame) override {
    return inner_.Configure(handle, settings, frame);
  }
  bool Close(int handle) override { return inner_.Close(handle); }
  bool Write(int handle, const uint8_t* data, int count) override {
    return inner_.Write(handle, data, count);
  }
  int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override {
    return inner_.Read(handle, data, max, wait_us, stop);
  }
  int BytesWaiting(int handle) override { return inner_.BytesWaiting(handle); }
  std::string FailureReason() const override { return inner_.FailureReason(); }
  bool LeadsToSimulatedBoard(const std::string& device) const override {
    return inner_.LeadsToSimulatedBoard(device);
  }
  bool LineLost(int handle, std::string* reason) override {
    return inner_.LineLost(handle, reason);
  }

 protected:
  PortServices& inner() const { return inner_; }

 private:
  PortServices& inner_;
};

}  // namespace kakikomi
