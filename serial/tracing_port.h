// A port that prints every byte that crosses the line, the openings, the
// line settings and the closings, with the time since the port was first
// opened: the command line's --trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "serial/forwarding_port.h"

namespace kakikomi {

// What a trace adds to the lines of replies: the caller's knowledge of the
// protocol on the line (serial/ has none).
class TraceNotes {
 public:
  virtual ~TraceNotes() = default;
  // A send goes out; starts_command when it is the first since a reply.
  virtual void Sent(const uint8_t* data, int count, bool starts_command) = 0;
  // Bytes came in: the words to add after them (empty for none).
  virtual std::string Received(const uint8_t* data, int count) = 0;
};

class TracingPort final : public ForwardingPort {
 public:
  // notes may be null.
  TracingPort(PortServices& inner, FILE* out, TraceNotes* notes = nullptr)
      : ForwardingPort(inner), out_(out), notes_(notes) {}

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Configure(int h, const LineSettings& settings, LineFrame* frame) override;
  bool Close(int h) override;
  bool Write(int h, const uint8_t* data, int count) override;
  int Read(int h, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override;

 private:
  void Line(const std::string& text);
  void LineSettingsLine(const LineFrame& frame, bool ok);

  FILE* out_;
  TraceNotes* notes_;
  bool started_ = false;
  std::chrono::steady_clock::time_point t0_;
  bool replied_ = true;  // the next write starts a command
  std::map<int, LineFrame> frames_;
};

}  // namespace kakikomi
