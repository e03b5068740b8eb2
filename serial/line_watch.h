// What a front end's hint after a failed write goes by besides the outcome,
// watched on the line as the write goes: the first byte of the board's last
// reply, which tells the chip a wrong answer fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial/forwarding_port.h"

namespace kakikomi {

class LineWatch final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Write(int h, const uint8_t* data, int count) override;
  int Read(int h, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override;

  std::optional<uint8_t> first_reply_byte() const { return first_; }

 private:
  bool reply_started_ = false;
  std::optional<uint8_t> first_;
};

}  // namespace kakikomi
