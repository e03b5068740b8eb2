// What a front end's hint after a failed write goes by, watched on the line
// as the write goes: who else held the device when it was opened (a terminal
// program that takes no lock), whether the device's node has gone since (an
// adapter pulled out), and the first byte of the board's last reply, which
// tells the chip an answer fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/forwarding_port.h"
#include "serial/port_holders.h"

namespace kakikomi {

class LineWatch final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;

  int Open(const std::string& device, std::string* reason) override;
  bool Write(int h, const uint8_t* data, int count) override;
  int Read(int h, uint8_t* data, int max) override;

  std::optional<uint8_t> first_reply_byte() const { return first_; }
  const std::string& device() const { return device_; }
  // The device's node was there when it was opened and is no longer.
  bool gone() const;
  const std::vector<PortHolder>& holders() const { return holders_; }

 private:
  std::string device_;
  bool node_seen_ = false;
  std::vector<PortHolder> holders_;
  bool reply_started_ = false;
  std::optional<uint8_t> first_;
};

}  // namespace kakikomi
