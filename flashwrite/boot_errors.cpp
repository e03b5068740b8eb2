/*
 * Puts names to error replies in a trace. Sent stores a command's first byte and arms the check;
 * Received compares the next reply's first byte with it and appends a note. The pending code is a
 * member, so it is still named when it arrives in a later call.
 */
#include "flashwrite/boot_errors.h"

#include <fmt/format.h>

namespace kakikomi {

std::string_view BootErrorName(uint8_t byte) {
  switch (byte) {
    case 0x80:
      return "unknown command";
    case 0x86:
      return "bit-rate confirmation refused";
    case 0x90:
      return "device selection refused";
    case 0x91:
      return "clock mode selection refused";
    case 0xBF:
      return "bit-rate selection refused";
    case 0xC0:
      return "programming state transition refused";
    case 0xC3:
      return "programming selection refused";
    case 0xD0:
      return "128-byte programming refused";
    default:
      return {};
  }
}

std::string_view BootErrorCodeName(uint8_t code) {
  switch (code) {
    case 0x11:
      return "checksum error";
    case 0x21:
      return "device code error";
    case 0x22:
      return "clock mode error";
    case 0x24:
      return "bit-rate selection error";
    case 0x26:
      return "operating frequency error";
    case 0x2A:
      return "address error";
    case 0x51:
      return "command out of sequence";
    case 0x7F:
      return "unknown command";
    default:
      return {};
  }
}

void BootReplyNotes::Sent(const uint8_t* data, int count, bool starts_command) {
  // Later pieces of a command must not replace the byte its reply is checked against.
  if (!starts_command) return;
  command_ = count > 0 ? data[0] : 0;
  reply_start_ = true;
}

std::string BootReplyNotes::Received(const uint8_t* data, int n) {
  std::string note;
  for (int i = 0; i < n; ++i) {
    // Tested before the reply start, so the error byte that sets this flag is not taken for its
    // own code.
    if (code_follows_) {
      code_follows_ = false;
      std::string_view name = BootErrorCodeName(data[i]);
      note += fmt::format("  [error code {:02X}{}{}]", data[i], name.empty() ? "" : " ", name);
    }
    if (reply_start_ && i == 0) {
      reply_start_ = false;
      const uint8_t b = data[0];
      // After command 0x10, 0x90 is its refusal.
      if (b == 0x80 || b == (command_ | 0x80)) {
        std::string_view name = BootErrorName(b);
        note += fmt::format("  [{:02X}: {}]", b, name.empty() ? "error reply" : name);
        code_follows_ = true;
      }
    }
  }
  // Only a call without bytes arrives here with the flag still set; it ends the wait too.
  reply_start_ = false;
  return note;
}

}  // namespace kakikomi
