#include "flashwrite/session.h"

#include <algorithm>

namespace kakikomi {

// The byte stays in buffer_[0] after the send; Echoed compares the echo with it there.
void Session::Send(uint8_t byte) {
  buffer_[0] = byte;
  link_.SendBytes(buffer_, 1);
}

void Session::SendEach(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) Send(b);
}

// Bytes beyond the buffer's size are not sent and nothing reports it, so a message has to fit the
// buffer.
void Session::SendTogether(std::span<const uint8_t> bytes) {
  auto& tb = buffer_;
  const std::size_t n = std::min(bytes.size(), tb.size());
  std::copy_n(bytes.begin(), n, tb.begin());
  link_.SendBytes(tb, static_cast<int32_t>(n));
}

// Only waits: the byte that ended the wait stays queued for the caller to take.
std::optional<Step> Session::Await(Step no_reply, int32_t limit_ms, std::optional<int32_t> start) {
  if (link_.WaitForInput(limit_ms, 1, start)) return std::nullopt;
  return no_reply;
}

bool Session::AwaitBytes(int32_t count, int32_t limit_ms, std::optional<int32_t> start) {
  return link_.WaitForInput(limit_ms, count, start);
}

uint8_t Session::TakeByte() {
  link_.ReceiveExact(buffer_, 1);
  return buffer_[0];
}

// A wrong byte is consumed too, so it does not come up again as the answer to a later step.
std::optional<Step> Session::Expect(uint8_t want, Step no_reply, Step wrong, int32_t limit_ms,
                                    std::optional<int32_t> start) {
  if (auto failed = Await(no_reply, limit_ms, start)) return failed;
  if (TakeByte() == want) return std::nullopt;
  return wrong;
}

// Gives the last byte taken, or -1 when there was none to take; a count below zero is treated as
// zero.
int Session::TakeCount(int32_t count) {
  auto& tb = buffer_;
  // The input queue may hold more than the buffer: take what fits.
  const int32_t k = std::clamp<int32_t>(count, 0, kTransferBufferSize);
  link_.ReceiveExact(tb, k);
  return k > 0 ? tb[static_cast<std::size_t>(k - 1)] : -1;
}

int Session::TakeWaiting() { return TakeCount(link_.InputCount()); }

std::optional<Step> Session::Echoed(uint8_t byte, Step no_echo, Step wrong_echo) {
  Send(byte);
  if (auto failed = Await(no_echo)) return failed;
  // Received into echo_, since buffer_[0] still holds the sent byte it is checked against.
  link_.ReceiveExact(echo_, 1);
  if (echo_[0] == buffer_[0]) return std::nullopt;
  return wrong_echo;
}

std::optional<Step> Session::EchoedInRuns(std::span<const uint8_t> bytes, int run, Step no_echo,
                                          Step wrong_echo) {
  // A run of zero or less becomes 1, and none is longer than echo_, which has to hold its echoes.
  // With a run of 128, 300 bytes go out as 128, 128 and 44.
  const std::size_t limit =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(run, 1)), 1, echo_.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(limit, bytes.size() - at);
    SendTogether(bytes.subspan(at, n));
    // The next run waits for the last echo of this one: only then has the
    // writer read every byte and finished every echo.
    for (std::size_t echoed = 0; echoed < n;) {
      if (auto failed = Await(no_echo)) return failed;
      // Only the echoes of bytes sent: anything beyond them stays queued.
      const auto k = std::min<std::size_t>(
          static_cast<std::size_t>(std::max<int32_t>(link_.InputCount(), 1)), n - echoed);
      // Echoes may arrive in pieces, so each piece is compared at its own offset, at + echoed,
      // within the bytes sent.
      link_.ReceiveExact(std::span(echo_).first(k), static_cast<int32_t>(k));
      for (std::size_t i = 0; i < k; ++i) {
        if (echo_[i] != bytes[at + echoed + i]) return wrong_echo;
      }
      echoed += k;
    }
    at += n;
  }
  return std::nullopt;
}

std::optional<Step> Session::EchoedPair(std::array<uint8_t, 2> bytes, Step no_echo,
                                        Step wrong_echo) {
  SendTogether(bytes);
  if (auto failed = Await(no_echo)) return failed;
  // Both bytes, and nothing besides them: a writer that heard another
  // number would program this block's data at another block's address.
  const bool two_taken = link_.ReceiveExact(echo_, 2) == 2;
  const auto& tb = buffer_;
  if (!two_taken || echo_[0] != tb[0] || echo_[1] != tb[1]) return wrong_echo;
  return std::nullopt;
}

std::optional<Step> Session::Acknowledged(Step no_reply, Step wrong, std::optional<int32_t> start,
                                          int32_t limit_ms) {
  if (!link_.WaitForInput(limit_ms, 1, start)) return no_reply;
  // Takes what has arrived along with the acknowledgement, where TakeAck would leave it queued.
  link_.ReceiveAll(buffer_);
  if (First() == kAck) return std::nullopt;
  return wrong;
}

Session::BootAnswer Session::TakeAck(Step no_reply, Step wrong, std::optional<int32_t> start,
                                     int32_t limit_ms) {
  if (!link_.WaitForInput(limit_ms, 1, start)) return {no_reply, 0, std::nullopt};
  auto& tb = buffer_;
  // One byte only: what follows an acknowledgement belongs to the next step.
  link_.ReceiveExact(std::span(tb).first(1), 1);
  if (tb[0] == kAck) return {std::nullopt, kAck, std::nullopt};
  BootAnswer answer{wrong, tb[0], std::nullopt};
  // A first byte with its top bit set announces an error code. A refused bit-rate selection (0x3F)
  // answers 0xBF and then the code, which gets a wait of its own; if it never comes, error stays
  // empty and the step still fails as wrong.
  if ((tb[0] & 0x80) != 0 && link_.WaitForInput(limit_ms, 1)) {
    link_.ReceiveExact(std::span(tb).subspan(1, 1), 1);
    answer.error = tb[1];
  }
  return answer;
}

// Gives what came, even if it is short or empty; the caller has to judge whether the reply is
// whole. Both waits count from the same start, so the limit covers the reply as a whole.
std::span<const uint8_t> Session::TakeSized(int32_t limit_ms) {
  auto& tb = buffer_;
  const int32_t start = link_.Timer();
  std::size_t have = 0;
  // Takes up to want more of the bytes waiting.
  auto take = [&](std::size_t want) {
    const auto waiting = static_cast<std::size_t>(std::max<int32_t>(link_.InputCount(), 0));
    const std::size_t n = std::min({want, waiting, tb.size() - have});
    if (n == 0) return;
    link_.ReceiveExact(std::span(tb).subspan(have, n), static_cast<int32_t>(n));
    have += n;
  };
  const bool head = link_.WaitForInput(limit_ms, 2, start);
  // Done even when the wait failed, so a lone byte that did arrive is still returned.
  take(2);
  // An error answer is its byte and a code; anything else says its length.
  if (head && have == 2 && (tb[0] & 0x80) == 0) {
    // The second byte counts the data, and one more byte follows them: a length of 4 leaves 5 to
    // take, 7 in all.
    const std::size_t rest = std::min<std::size_t>(tb[1] + 1u, tb.size() - have);
    link_.WaitForInput(limit_ms, static_cast<int32_t>(rest), start);
    take(rest);
  }
  return {tb.data(), have};
}

// Appends to out and gives the number of bytes added, which is below count after a silence or an
// error answer.
std::size_t Session::TakeCounted(std::vector<uint8_t>& out, std::size_t count, int32_t limit_ms) {
  auto& tb = buffer_;
  std::size_t want = count, have = 0;
  while (have < want) {
    // Each wait starts afresh: a long reply may take longer than the limit
    // in all, but never that long between two of its bytes.
    if (!link_.WaitForInput(limit_ms, 1)) break;
    const auto waiting = static_cast<std::size_t>(std::max<int32_t>(link_.InputCount(), 0));
    // The first byte alone, so an error answer's length is known before
    // anything after it is taken.
    const std::size_t n = have == 0 ? 1 : std::min({want - have, waiting, tb.size()});
    link_.ReceiveExact(std::span(tb).first(n), static_cast<int32_t>(n));
    out.insert(out.end(), tb.begin(), tb.begin() + static_cast<std::ptrdiff_t>(n));
    // An error answer is two bytes however many were asked for: with a count of 130 and a first
    // byte of 0xD2, the loop ends after the code instead of waiting for 128 bytes more.
    if (have == 0 && (tb[0] & 0x80) != 0) want = std::min<std::size_t>(want, 2);
    have += n;
  }
  return have;
}

std::span<const uint8_t> Session::Gather() {
  const int32_t n = link_.ReceiveAll(buffer_);
  return {buffer_.data(), static_cast<std::size_t>(std::max<int32_t>(n, 0))};
}

// Sends at least one zero, even past the deadline. The answer stays queued and nothing tells which
// condition ended the loop, so the caller has to look at the input.
void Session::SendZerosUntil(int32_t deadline) {
  for (;;) {
    Send(0x00);
    link_.HoldWhileSilenced(1000);
    const int32_t count = link_.InputCount();
    const int32_t now = link_.Timer();
    if (count != 0 || Past(now, deadline)) break;
  }
}

void Session::SendMessage(std::span<const uint8_t> message, Style style) {
  if (style == Style::Fast) {
    SendTogether(message);
  } else {
    SendEach(message);
  }
}

std::optional<Step> Session::Answered(Style style, Step no_reply, Step wrong,
                                      std::optional<int32_t> start, int32_t limit_ms,
                                      float settle_ms) {
  // The fast style needs no settling time, as it takes just the one byte; an error code read with
  // a refusal is dropped here, so a caller that wants it calls TakeAck itself.
  if (style == Style::Fast) return TakeAck(no_reply, wrong, start, limit_ms).failed;
  if (settle_ms <= 0) return Acknowledged(no_reply, wrong, start, limit_ms);
  // The limit covers the wait for the first byte only; the settling pause comes on top. A block's
  // answer may take 1500 ms to begin, and is gathered 100 ms later.
  if (auto failed = Await(no_reply, limit_ms, start)) return failed;
  Pause(settle_ms);
  Gather();
  if (First() != kAck) return wrong;
  return std::nullopt;
}

std::span<const uint8_t> Session::Inquired(Style style) {
  if (style == Style::Fast) return TakeSized();
  // The standard style does not wait for a byte: after the pause it takes whatever is there, and a
  // silent board gives an empty span, not a failed step.
  Pause(100);
  return Gather();
}

}  // namespace kakikomi
