// The simulated target: the other end of the serial line. It plays each
// chip's boot mode, the downloaded writer programs of the older chips and the
// 3069F's boot program, byte by byte in time, so a write can be tried and
// tested without a board.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chips/chips.h"
#include "serial/clock.h"
#include "serial/port.h"
#include "sim/fault.h"
#include "sim/line_timing.h"

namespace kakikomi::sim {

struct Options {
  Chip chip = Chip::H8_3048F;
  double clock_mhz = 20.0;
  std::vector<uint32_t> rates;  // bit rates the boot mode accepts; empty = chip default
  bool any_frame = false;       // accept frames other than 8N1
  int erase_ms = 2000;          // 3069F: delay before acknowledging 0x40
  int program_ms = 5;           // time the writer/boot program takes per block
  uint8_t final_reply = 0x06;   // 3048F writer's final reply (0x06, 0x07 or 0x30)
  uint32_t max_rate = 0;        // 3069F: a bit-rate selection above this is refused; 0: none
  // 3069F: the clock the board's serial unit really runs from. The boot
  // program sets its bit-rate register from the clock the host names; when
  // this clock needs another register, the new rate is off and the host's
  // next bytes are not understood. 0: a board whose clock is whatever the
  // host names.
  double serial_clock_mhz = 0;
  std::vector<Fault> faults;
  // A USB serial adapter between board and host: each byte the board sends
  // reaches the host this much later. The board's own timeline (its
  // transcript, when its transmitter is free) does not move.
  double usb_latency_ms = 0;
  // The board's bit rate this many percent below the host's: its own
  // bytes take that much longer on the line.
  double rate_error_pct = 0;
  // The older chips' writer programs served by the chip's serial unit: one
  // receive data register, one transmit data register in front of the
  // shift register, and an echo loop that reads a byte, waits until the
  // transmit data register is free and writes the echo (Tdre), or also
  // waits until the echo has left the line before it reads the next byte
  // (Tend). A byte that completes while the register still holds the one
  // before it is an overrun, and the writer hears nothing more.
  bool sci = false;
  enum class SciLoop : uint8_t { Tdre, Tend } sci_loop = SciLoop::Tdre;
};

struct TimedByte {
  int64_t at_us;
  uint8_t byte;
};

// A byte on the line, either way, with when it was complete.
struct TranscriptEvent {
  int64_t at_us;
  bool from_host;
  uint8_t byte;
};

// The target as a byte-level machine in time (microseconds). Knows nothing
// of ports.
class Target {
 public:
  explicit Target(Options options);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  void SetLine(uint32_t baud, int data_bits, int parity, int stop_bits);  // host's frame
  void Receive(uint8_t byte, int64_t at_us);  // a byte from the host, complete on the line
  // The bytes the target sends, with the time each is complete on the line.
  // A timed action (erase, programming, a delay) is placed on this time line
  // when it is decided, so the target has nothing to do as time moves.
  std::deque<TimedByte>& Output();
  bool HungUp() const;       // a `hangup` fault fired
  int64_t HangupAt() const;  // when the line dropped
  bool Ended() const;        // the dialogue reached its end (either way)
  // After its end the 3069F's boot program still takes the commands of its
  // programming/erasing selection (the checks of a write); a board that
  // does so stays on the line while the host talks to it.
  bool TakesCommandsAfterEnd() const;
  const std::vector<uint8_t>& Flash() const;           // chip-sized array, erased 0xFF
  const std::vector<uint8_t>& WriterImage() const;     // downloaded writer (older chips)
  const std::vector<std::string>& Deviations() const;  // what the host did wrong, in words
  // The faults whose reply never came (their step came fewer than K + 1
  // times), each with how often its step did come.
  struct Unfired {
    const Fault* fault;
    int step_count;
  };
  std::vector<Unfired> UnfiredFaults() const;
  using Event = TranscriptEvent;
  const std::vector<Event>& Transcript() const;
  void Reset();  // power-cycle into boot mode

  const Options& options() const;
  // Whether the target's replies take their line time at the host's rate
  // (on by default); off, every reply is complete the moment it is due.
  void SetPaced(bool paced);
  // The bit rate the boot mode matched (0 before the match).
  uint32_t MatchedRate() const;
  // The bit rate the target listens and answers at: the matched one, or the
  // one a bit-rate selection moved it to.
  uint32_t LineRate() const;
  // Bytes programmed into the flash array so far.
  int64_t ProgrammedBytes() const;
  // The bit rates the boot mode accepts (options or the chip's default).
  const std::vector<uint32_t>& AcceptedRates() const;
  // With the serial unit modelled: whether a byte overran the writer's
  // receive register.
  bool Overrun() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The target behind the port seam, in virtual time, for in-process tests.
// Write advances the clock by the bytes' line time at the port's rate and
// frame (when line_time) and hands each byte to the target when it is
// complete; Read and BytesWaiting see the target's bytes whose time has
// come, of which the port holds at most 4095, as Linux does; a Read that
// may wait advances the clock to the next target byte or by its wait,
// whichever is sooner. After a hangup, writes fail and nothing arrives.
class SimPort : public PortServices {
 public:
  SimPort(Options options, VirtualClock& clock, bool line_time = true);
  Target& target();
  // Open accepts any device name unless only_device is set; a second Open
  // while open fails (exclusive); fail_open makes every Open fail with the
  // reason given.
  std::string only_device;
  std::string fail_open;
  int opens = 0, closes = 0;
  // Line settings with these bit rates are refused, as a port that cannot
  // run them.
  std::vector<uint32_t> refuse_rates;
  bool is_open() const;

  int Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
           std::string* reason) override;
  bool Configure(int handle, const LineSettings& settings, LineFrame* frame) override;
  bool Close(int handle) override;
  bool Write(int handle, const uint8_t* data, int count) override;
  int Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) override;
  int BytesWaiting(int handle) override;
  // Once a `hangup` fault has fired.
  bool LineLost(int handle, std::string* reason) override;
  // Its board is the simulated one, whatever device name it is opened by.
  bool LeadsToSimulatedBoard(const std::string&) const override { return true; }

  const LineFrame& frame() const { return frame_; }
  const LineSettings& settings() const { return settings_; }

 private:
  bool Valid(int handle) const;
  void Pump();  // moves target bytes whose time has come into the system's buffer
  static constexpr std::size_t kSystemBufferSize = 4095;

  Target target_;
  VirtualClock& clock_;
  bool line_time_;
  bool open_ = false;
  int handle_ = 0;
  LineFrame frame_;
  LineSettings settings_;  // what the latest opening asked for
  // The system's line discipline holds at most 4095 unread bytes; what
  // comes while it is full is held back on the line, as a terminal's other
  // end is (a line that drops them instead is no kinder to the host).
  std::deque<uint8_t> system_;
  int64_t line_free_us_ = 0;  // when the host's last byte has left the line
};

}  // namespace kakikomi::sim
