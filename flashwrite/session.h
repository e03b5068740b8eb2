// The calls a write's steps are made of, on the open link: a byte out, a
// byte awaited and checked against what the step wants, an echo, an
// acknowledgement. A step that fails gives the step the write ends at;
// none means go on.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "flashwrite/write_operator.h"
#include "serial/clock.h"
#include "serial/serial_link.h"

namespace kakikomi {

// The boot program's and writers' reply to a command that worked.
inline constexpr uint8_t kAck = 0x06;

// How a command dialogue goes on the line. Standard: each byte of a message
// by its own send, each answer gathered until the line is quiet. Fast: a
// message in one send, an answer taken the moment its first byte is in.
enum class Style : uint8_t { Standard, Fast };

// How fast mode sends a 3052F or 3067F block's data: in runs of bytes back
// to back, each run started only once every echo of the one before has
// come, so the writer is idle at its start (docs/architecture.md derives
// it). A board up to kMaxRateError slow falls a byte behind only after
// 1 + 1 / kMaxRateError bytes back to back, whatever its echo loop and the
// adapter's delay; a block is cut into the fewest runs no longer than that,
// all of one length, which leaves each run a few bytes short of the bound.
inline constexpr double kMaxRateError = 0.03;
inline constexpr int kLongestSafeBurst = 1 + static_cast<int>(1 / kMaxRateError);  // 34
constexpr int FastRunBytes(int block_size) {
  const int runs = (block_size + kLongestSafeBurst - 1) / kLongestSafeBurst;
  return runs > 0 ? (block_size + runs - 1) / runs : 1;
}
static_assert(FastRunBytes(128) == 32 && FastRunBytes(32) == 32);

class Session {
 public:
  explicit Session(SerialLink& link) : link_(link) {}

  // One byte, from cell 0 of the transfer buffer, as every send goes out.
  void Send(uint8_t byte);
  // Each byte by its own send.
  void SendEach(std::span<const uint8_t> bytes);
  void SendEach(std::initializer_list<uint8_t> bytes) {
    SendEach(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  // The bytes in one send.
  void SendTogether(std::span<const uint8_t> bytes);

  // None when a byte waits within limit_ms of start (the timer now when
  // none), else no_reply.
  std::optional<Step> Await(Step no_reply, int32_t limit_ms = 1500,
                            std::optional<int32_t> start = {});
  // As Await, for count bytes.
  bool AwaitBytes(int32_t count, int32_t limit_ms, std::optional<int32_t> start = {});
  // Reads one byte into cell 0 and gives it.
  uint8_t TakeByte();
  // Awaits one byte and takes it: none when it is want, no_reply when none
  // came, wrong otherwise.
  std::optional<Step> Expect(uint8_t want, Step no_reply, Step wrong, int32_t limit_ms = 1500,
                             std::optional<int32_t> start = {});
  // Takes what waits, as far as the transfer buffer holds it; gives the last
  // byte taken, or -1 when nothing was.
  int TakeWaiting();
  int TakeCount(int32_t count);
  // Sends a byte and checks that it comes back: none when it does.
  std::optional<Step> Echoed(uint8_t byte, Step no_echo, Step wrong_echo);
  // Sends the bytes in runs of run bytes, each in one send once every echo
  // of the run before has come, each echo compared in order with the byte it
  // answers: none when all came back; no_echo when one did not come within
  // 1500 ms of the wait for it, wrong_echo at the first that differs.
  std::optional<Step> EchoedInRuns(std::span<const uint8_t> bytes, int run, Step no_echo,
                                   Step wrong_echo);
  // Sends the bytes in one send and reads their echo: wrong_echo unless both
  // came back as sent. The 3052F writer's block number is checked so.
  std::optional<Step> EchoedPair(std::array<uint8_t, 2> bytes, Step no_echo, Step wrong_echo);
  // Awaits a reply, gathers it until the line is quiet and looks at its
  // first byte: none for kAck.
  std::optional<Step> Acknowledged(Step no_reply, Step wrong, std::optional<int32_t> start = {},
                                   int32_t limit_ms = 1500);
  // A boot program's answer, taken the moment its first byte arrives: none
  // for kAck, no_reply when nothing came in time, wrong otherwise. An error
  // answer (its first byte 0x80 | the command) is taken with its code.
  struct BootAnswer {
    std::optional<Step> failed;
    uint8_t first = 0;
    std::optional<uint8_t> error;  // the code after an error byte
  };
  BootAnswer TakeAck(Step no_reply, Step wrong, std::optional<int32_t> start = {},
                     int32_t limit_ms = 1500);
  // A reply whose second byte counts the bytes between it and the checksum
  // that ends it, taken as soon as all of it is in, or what came within
  // limit_ms of the call.
  std::span<const uint8_t> TakeSized(int32_t limit_ms = 1500);
  // A reply of count bytes, appended to out as they come, each piece within
  // limit_ms of the one before (the first within limit_ms of the call); an
  // error answer (a first byte with bit 7 set) ends after its code. Gives
  // the bytes taken; fewer than count when the line fell silent.
  std::size_t TakeCounted(std::vector<uint8_t>& out, std::size_t count, int32_t limit_ms = 1500);
  // Puts the open line at another bit rate; false when the port refuses it.
  bool SetRate(uint32_t rate) { return link_.SetLineRate(rate); }
  uint32_t Rate() const { return link_.LineRate(); }
  // Gathers what comes until the line is quiet; the bytes gathered.
  std::span<const uint8_t> Gather();
  // The first byte of the transfer buffer (the last one gathered or taken).
  uint8_t First() const { return buffer_[0]; }
  // The transfer buffer every send goes out of and every reply comes into.
  std::span<uint8_t> Buffer() { return buffer_; }

  // A command message in the style's sends.
  void SendMessage(std::span<const uint8_t> message, Style style);
  // The answer to a command in the style's way: none for kAck, no_reply when
  // nothing came within limit_ms of start (the timer now when none), wrong
  // otherwise. settle_ms: a standard answer is gathered only after this
  // pause (the programming of a block); a fast one is taken at once.
  std::optional<Step> Answered(Style style, Step no_reply, Step wrong,
                               std::optional<int32_t> start = {}, int32_t limit_ms = 1500,
                               float settle_ms = 0);
  // The reply to an inquiry: standard, what has come 100 ms after it was
  // sent; fast, the sized reply as soon as it is in.
  std::span<const uint8_t> Inquired(Style style);

  // Sends 0x00 back to back until something comes or the deadline passes.
  void SendZerosUntil(int32_t deadline);

  void Pause(float ms) { link_.WaitMs(ms); }
  int32_t Timer() { return link_.Timer(); }
  int32_t InputCount() { return link_.InputCount(); }
  // The bit rate the writer programs' clock reply was measured at.
  uint32_t BitRate() const { return 600u << link_.BaudIndex(); }

  SerialLink& link() { return link_; }

 private:
  SerialLink& link_;
  std::array<uint8_t, kTransferBufferSize> buffer_{};
  // Echoes are read apart from the transfer buffer, so the byte just sent
  // stays in its cell 0 to compare with.
  std::array<uint8_t, 301> echo_{};
};

}  // namespace kakikomi
