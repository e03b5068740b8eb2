// The 3069F boot program's error replies: it answers a command it cannot
// take with 0x80 + the command (0x80 alone for one it does not know), then
// an error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/tracing_port.h"

namespace kakikomi {

// The name of an error byte; empty for a byte that is none.
std::string_view BootErrorName(uint8_t byte);
// The name of the code after it; empty for an unknown code.
std::string_view BootErrorCodeName(uint8_t code);

// A trace's notes on the boot program's replies: an error reply at the
// start of a reply is named, and so is the code that follows it.
class BootReplyNotes final : public TraceNotes {
 public:
  void Sent(const uint8_t* data, int count, bool starts_command) override;
  std::string Received(const uint8_t* data, int count) override;

 private:
  bool reply_start_ = false;
  bool code_follows_ = false;
  uint8_t command_ = 0;
};

}  // namespace kakikomi
