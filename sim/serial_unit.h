// The board's serial unit: what it hears of the host's bytes at the rate it
// runs at, the replies it sends with their times on the line (and the faults
// put on them), and, for the older chips' writers, its receive and transmit
// registers. The board models speak to the host only through it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/fault.h"
#include "sim/sim.h"

namespace kakikomi::sim {

class SerialUnit {
 public:
  explicit SerialUnit(const Options& opt) : opt_(opt) {}

  // The host's line as its port has it.
  void SetLine(uint32_t baud, int data_bits, int parity, int stop_bits);
  uint32_t HostRate() const { return baud_; }
  // Whether the host's frame is one the board takes (8N1, or any with
  // any_frame).
  bool FrameTaken() const { return opt_.any_frame || Frame8N1(); }
  bool Frame8N1() const { return data_bits_ == 8 && parity_ == 0 && stop_bits_ == 0; }
  // Whether replies take their line time at the host's rate.
  void SetPaced(bool paced) { paced_ = paced; }

  // The rate it listens and answers at (0 before the boot mode matched).
  uint32_t Listening() const { return listening_; }
  void Listen(uint32_t rate) { listening_ = rate; }
  // From now on its register makes `rate` where the host stays at the one
  // it listens at: its bytes and the host's are each taken at the other's
  // rate.
  void RunAt(double rate) { unit_rate_ = rate; }

  // Whether a byte the host sent at its line's rate reaches the board, and
  // as what (*b may change); what goes wrong is told as a deviation.
  bool Hears(uint8_t* b);

  // Sends a reply at `at` (plus any extra time the board takes), after
  // whatever it is still sending, unless a fault acts on it.
  void Reply(FaultStep step, std::vector<uint8_t> bytes, int64_t at, int64_t extra_us = 0);
  // What the host did wrong, in words.
  void Deviate(std::string text) { deviations_.push_back(std::move(text)); }
  void Record(int64_t at, bool from_host, uint8_t b);

  // With the writer's registers modelled: a byte complete in the receive
  // register at `at`; false when it overran the one before (the writer
  // hears nothing from then on), otherwise *read_at is when the writer's
  // loop reads it.
  bool SciTakes(uint8_t b, int64_t at, int64_t* read_at);
  // Where the loop stands once it has served the byte read at read_at,
  // having replied or not.
  void SciServed(int64_t read_at, bool replied);

  // The bytes it sends, each with when it is complete on the line.
  std::deque<TimedByte>& Output() { return out_; }
  bool HungUp() const { return hung_; }
  int64_t HangupAt() const { return hang_at_; }
  bool Overrun() const { return overrun_; }
  const std::vector<std::string>& Deviations() const { return deviations_; }
  const std::vector<TranscriptEvent>& Transcript() const { return transcript_; }
  // How often a step's reply came, since the start.
  int Occurrences(FaultStep step) const { return occurrences_[static_cast<std::size_t>(step)]; }

  // Power cycled: idle, listening at no rate. The faults' counts, the
  // deviations and the transcript go on.
  void Reset();

 private:
  int64_t ByteUs() const;
  // A byte the board sends, at its own rate (rate_error_pct below the host's).
  int64_t BoardByteUs() const;

  const Options& opt_;
  bool paced_ = true;
  uint32_t baud_ = 0;
  int data_bits_ = 8, parity_ = 0, stop_bits_ = 0;
  uint32_t listening_ = 0;
  // The rate its register really makes once a bit-rate selection has set it;
  // 0 before (the boot mode's match is exact).
  double unit_rate_ = 0;

  std::deque<TimedByte> out_;
  int64_t out_free_us_ = 0;  // when the last byte it sends has left the line
  bool hung_ = false;
  int64_t hang_at_ = 0;
  std::vector<std::string> deviations_;
  std::vector<TranscriptEvent> transcript_;
  std::array<int, static_cast<std::size_t>(FaultStep::Unknown) + 1> occurrences_{};

  // The writer's receive register: when the byte last taken was read from
  // it, when the loop is back to wait for the next, and whether a byte
  // overran it.
  int64_t sci_read_us_ = 0;
  int64_t sci_ready_us_ = 0;
  bool overrun_ = false;
};

}  // namespace kakikomi::sim
