// The simulated board of --simulate, in the program itself: a board reset
// into boot mode before each write, behind the port seam, in virtual time.
#pragma once

#include <memory>
#include <string>

#include "serial/clock.h"
#include "serial/port.h"
#include "sim/sim.h"

namespace kakikomi::win32 {

class InProcessBoard final : public PortServices {
 public:
  InProcessBoard(Chip chip, VirtualClock& clock) : clock_(clock) {
    options_.chip = chip;
    options_.erase_ms = 300;
    Reset(20.0);
  }
  // A board just reset into boot mode; clock_mhz is its clock (the 3069F's).
  void Reset(double clock_mhz) {
    options_.clock_mhz = clock_mhz;
    port_ = std::make_unique<sim::SimPort>(options_, clock_);
  }
  sim::SimPort& port() { return *port_; }

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override {
    return port_->Open(device, settings, frame, reason);
  }
  bool Configure(int handle, const LineSettings& settings, LineFrame* frame) override {
    return port_->Configure(handle, settings, frame);
  }
  bool Close(int handle) override { return port_->Close(handle); }
  bool Write(int handle, const uint8_t* data, int count) override {
    return port_->Write(handle, data, count);
  }
  int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override {
    return port_->Read(handle, data, max, wait_us, stop);
  }
  int BytesWaiting(int handle) override { return port_->BytesWaiting(handle); }
  std::string FailureReason() const override { return port_->FailureReason(); }
  bool LineLost(int handle, std::string* reason) override {
    return port_->LineLost(handle, reason);
  }
  // The stand-in writers are for this board.
  bool LeadsToSimulatedBoard(const std::string&) const override { return true; }

 private:
  VirtualClock& clock_;
  sim::Options options_;
  std::unique_ptr<sim::SimPort> port_;
};

}  // namespace kakikomi::win32
