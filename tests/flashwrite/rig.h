// A write on the bench: the simulated target behind the port seam in
// virtual time, a scripted main window, a program folder of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "flashwrite/flash_writer.h"
#include "serial/forwarding_port.h"
#include "serial/scripted_port.h"
#include "serial/stop_signal.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::test {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
// The bar's colours, as the window draws them.
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

// The main window as a test sees it: the write's reports as the window
// shows them (Text2, Text3(0), the bar's lines, the pointer, the outcome's
// message box).
class TestOperator : public BasicScriptedOperator<WriteOperator> {
 public:
  std::string text1;
  std::vector<std::string> text2;
  std::vector<std::string> text3;
  struct Line {
    float x;
    Rgb colour;
  };
  std::vector<Line> lines;
  std::vector<bool> busy;
  // VALSET: each showing takes the next entry (none left: Cancel).
  std::deque<std::string> entries;
  struct Showing {
    std::array<std::string, 3> labels;
    std::string offered;
    int select_length;
  };
  std::vector<Showing> value_dialogs;
  std::vector<std::vector<uint8_t>> inquiry_replies;
  std::vector<WriteResult> results;
  int outcomes = 0;
  bool port_open_at_outcome = true;
  std::function<bool()> port_is_open;  // asked when the outcome is reported

  void EnterClock(const std::array<std::string, 3>& labels, std::string& value_text,
                  int select_length) override {
    value_dialogs.push_back({labels, value_text, select_length});
    if (value_dialogs.size() > 20) throw std::logic_error("the clock entry loop does not end");
    if (!entries.empty()) {
      value_text = entries.front();
      entries.pop_front();
    }
  }
  // What a front end stores of what the write settled.
  std::function<void(int32_t)> on_clock_entered;
  std::function<void(int)> on_port_opened;
  void ClockEntered(int32_t clock) override {
    if (on_clock_entered) on_clock_entered(clock);
  }
  void PortOpened(std::string_view, int handle) override {
    if (on_port_opened) on_port_opened(handle);
  }
  void TimerRead(int32_t ms) override { text2.push_back(std::to_string(ms)); }
  void ClockMeasured(int mhz) override { text3.push_back(std::to_string(mhz)); }
  void InquiryReplied(std::span<const uint8_t> reply, std::string_view text) override {
    inquiry_replies.emplace_back(reply.begin(), reply.end());
    text2.emplace_back(text);
  }
  void BlockDrawn(float x, bool sent, const Progress&) override {
    lines.push_back({x, sent ? kRed : kBlue});
  }
  void TransferTimed(int32_t ms) override { text2.push_back(std::to_string(ms)); }
  struct Refusal {
    uint32_t asked, going_on_at;
    uint8_t error;
  };
  std::vector<Refusal> refusals;
  std::vector<std::string> hints;
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                       std::string_view text) override {
    refusals.push_back({asked, going_on_at, error});
    text2.emplace_back(text);
  }
  void FastModeHint(std::string_view text) override { hints.emplace_back(text); }
  std::vector<std::string> loaded_warnings;  // of the flash file, as the write took it
  void FlashFileLoaded(const LoadResult& loaded) override { loaded_warnings = loaded.warnings; }
  std::vector<uint32_t> raised_rates;  // confirmed by the chip
  void RateRaised(uint32_t bit_rate) override { raised_rates.push_back(bit_rate); }
  // The check after a 3069F write, as Text2 shows it.
  struct Verification {
    Verify how;
    uint32_t sum;
  };
  std::vector<Verification> verified;
  std::vector<std::pair<int64_t, int64_t>> read_progress;
  std::vector<VerifyMismatch> mismatches;
  struct Unverified {
    Verify how;
    NotVerifiedWhy why;
    std::optional<uint8_t> error;
  };
  std::vector<Unverified> unverified;
  void Verified(Verify how, uint32_t sum, std::string_view text) override {
    verified.push_back({how, sum});
    text2.emplace_back(text);
  }
  void VerifyRead(int64_t done, int64_t total, std::string_view) override {
    read_progress.emplace_back(done, total);
  }
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text) override {
    mismatches.push_back(m);
    text2.emplace_back(text);
  }
  void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                   std::string_view text) override {
    unverified.push_back({how, why, error});
    text2.emplace_back(text);
  }
  void Busy(bool b) override { busy.push_back(b); }
  std::vector<OutsidePart> outside;  // told before the write
  std::string outside_text;
  void DataOutsideFlash(const ChipRow&, std::span<const OutsidePart> parts,
                        std::string_view text) override {
    outside.assign(parts.begin(), parts.end());
    outside_text = text;
  }
  void Outcome(const WriteResult& r) override {
    ++outcomes;
    results.push_back(r);
    if (port_is_open) port_open_at_outcome = port_is_open();
    messages.push_back({std::string(r.message), Buttons::Ok, Icon::None, Answer::Ok});
  }
};

// Noise on the line: bytes that reach the host at given virtual times on
// top of what the target sends.
class NoisyLine : public ForwardingPort {
 public:
  NoisyLine(PortServices& inner, VirtualClock& clock) : ForwardingPort(inner), clock_(clock) {}
  void Inject(int64_t at_us, std::vector<uint8_t> bytes) {
    noise_.emplace(at_us, std::move(bytes));
  }
  // Called after each write, with the bytes written.
  std::function<void(NoisyLine&, const uint8_t*, int)> on_write;
  // Called after each read that gave bytes, with the bytes given.
  std::function<void(NoisyLine&, const uint8_t*, int)> on_read;
  // Line settings with these bit rates are refused.
  std::vector<uint32_t> refuse_rates;
  VirtualClock& clock() { return clock_; }
  // False: the line passes for one to a real board, as an adapter's does.
  bool simulated = true;
  bool LeadsToSimulatedBoard(const std::string& device) const override {
    return simulated && ForwardingPort::LeadsToSimulatedBoard(device);
  }

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Configure(int h, const LineSettings& settings, LineFrame* frame) override;
  bool Write(int h, const uint8_t* d, int n) override;
  int BytesWaiting(int h) override;
  // Takes the inner port's bytes and the noise due; a wait ends at the next
  // noise as well.
  int Read(int h, uint8_t* d, int max, int64_t wait_us, const StopSignal* stop) override;

 private:
  bool Refused(const LineSettings& settings) const;
  // Takes what the inner port has (waiting up to wait_us for it) and the
  // noise that is due; false when the inner port failed.
  bool Pump(int h, int64_t wait_us, const StopSignal* stop);
  VirtualClock& clock_;
  std::multimap<int64_t, std::vector<uint8_t>> noise_;
  std::deque<uint8_t> queue_;
};

// The link's every call on the port passes here first, so a test can act
// in the middle of a write (ask the stop, bound the virtual time).
class WatchedPort : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  std::function<void()> on_call;
  bool Write(int h, const uint8_t* d, int n) override {
    Called();
    return ForwardingPort::Write(h, d, n);
  }
  int Read(int h, uint8_t* d, int max, int64_t wait_us, const StopSignal* stop) override {
    Called();
    return ForwardingPort::Read(h, d, max, wait_us, stop);
  }
  int BytesWaiting(int h) override {
    Called();
    return ForwardingPort::BytesWaiting(h);
  }

 private:
  void Called() {
    if (on_call) on_call();
  }
};

struct RigOptions {
  sim::Options sim;
  bool noisy = false;           // put a NoisyLine between the link and the target
  bool line_time = true;        // false: the target's replies arrive all at once
  int64_t timer_offset_ms = 0;  // where the multimedia timer starts
};

class Rig {
 public:
  explicit Rig(RigOptions o);
  explicit Rig(const sim::Options& s) : Rig(RigOptions{s, false, true}) {}
  ~Rig();

  // Writes an S-record file of these bytes at these addresses into the
  // program folder and names it in Text1.
  void SetImage(const std::map<uint32_t, std::vector<uint8_t>>& data,
                const std::string& name = "image.mot");
  // The image as the flash of the target should hold it afterwards.
  std::vector<uint8_t> ExpectedFlash() const;
  // The request a front end would make: the file Text1 names, the writer
  // from the program folder, the line and the clock from the settings.
  WriteRequest Request();
  void Run();  // the write of the rig's chip; its outcome in result
  // As the front ends go: the file checked first, the write only when it
  // may go on; the outcome in result either way (none when refused).
  void CheckThenRun();
  // The check before the write, alone.
  FlashWriter::FileCheck Check();

  // Every byte the target saw from the host, in order.
  std::vector<uint8_t> HostBytes();
  // The virtual time (us) of the host's last byte.
  int64_t LastHostByteAt();

  Chip chip;
  TempDir folder{"fw"};
  std::filesystem::path dir = folder.path();
  Settings settings;
  VirtualClock clock;
  std::unique_ptr<sim::SimPort> sim;
  std::unique_ptr<NoisyLine> noise;
  std::unique_ptr<WatchedPort> watched;
  // The writes' stop, as a front end asks for it.
  StopSignal stop;
  TestOperator op;
  std::unique_ptr<FlashWriter> writer;
  WriteMode mode;
  bool line_is_simulated = false;  // what the front end says of the line
  // The image of the last request.
  ImageState image;
  std::map<uint32_t, std::vector<uint8_t>> data;
  WriteResult result;
};

// 100 bytes at address 0 with no 0xFF among them.
std::map<uint32_t, std::vector<uint8_t>> PatternImage(uint32_t at = 0, int count = 100);

std::string FixturePath(const std::string& relative);

}  // namespace kakikomi::test

namespace kakikomi {

// A chip as a parameter of a test: its menu caption.
inline void PrintTo(Chip c, std::ostream* os) { *os << RowOf(c).menu_caption; }

}  // namespace kakikomi
