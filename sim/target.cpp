// The board as a whole: its boot mode, which matches the host's rate and
// answers 0x55, then hands the line to the model of the chip's program.
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "sim/board.h"
#include "sim/line_timing.h"
#include "sim/serial_unit.h"
#include "sim/sim.h"

namespace kakikomi::sim {

namespace {

std::unique_ptr<BoardModel> ModelOf(Board& board) {
  switch (board.opt.chip) {
    case Chip::H8_3048F:
      return Writer3048(board);
    case Chip::H8_3052F:
    case Chip::H8_3067F:
      return BlockWriter(board);
    case Chip::H8_3069F:
      break;
  }
  return BootProgram3069(board);
}

}  // namespace

struct Target::Impl {
  Options opt;
  const ChipRow& chip;
  std::vector<uint32_t> rates;
  SerialUnit unit;
  FlashArray flash;
  Board board;
  enum class Stage { Matching, Sync, Program } stage = Stage::Matching;
  std::unique_ptr<BoardModel> model;

  explicit Impl(Options o)
      : opt(std::move(o)), chip(RowOf(opt.chip)), unit(opt), board{opt, chip,  unit, flash,
                                                                   0,   false, {}} {
    rates = opt.rates;
    if (rates.empty()) {
      // A board with a writer program matches the rates a host tries; the
      // 3069F's boot program the two its clock range allows.
      if (Older()) {
        for (uint32_t r : chip.rates_tried) {
          if (r != 0) rates.push_back(r);
        }
      } else {
        rates = {9600, 19200};
      }
    }
    flash.cells.assign(chip.flash_size, 0xFF);
    model = ModelOf(board);
  }

  // A chip that takes a writer program, rather than one whose built-in boot
  // program speaks commands.
  bool Older() const { return !chip.writer_file.empty(); }

  void Receive(uint8_t b, int64_t at) {
    unit.Record(at, true, b);
    if (unit.HungUp()) return;
    if (stage == Stage::Matching) {
      Match(b, at);
      return;
    }
    if (!unit.Hears(&b)) return;
    if (stage == Stage::Program) {
      model->Take(b, at);
      return;
    }
    if (b == 0x00) return;  // the host's last matching bytes
    if (b != 0x55) {
      unit.Deviate(fmt::format("{} sent after the match (expected 0x55)", Hex(b)));
      return;
    }
    stage = Stage::Program;
    unit.Reply(FaultStep::Answer55, {chip.answer_to_55}, at);
  }

  void Match(uint8_t b, int64_t at) {
    const uint32_t baud = unit.HostRate();
    const bool rate_ok = std::find(rates.begin(), rates.end(), baud) != rates.end();
    // A byte at a rate the boot mode does not measure right is no 0x00 to it.
    if (!rate_ok || !unit.FrameTaken()) return;
    if (b != 0x00) {
      unit.Deviate(fmt::format("{} sent before the bit rate was matched (expected 0x00)", Hex(b)));
      return;
    }
    board.matched = baud;
    unit.Listen(baud);
    stage = Stage::Sync;
    unit.Reply(FaultStep::Match, {0x00}, at);
  }

  void Reset() {
    // Flash keeps its contents across power; fault counts, deviations and
    // the transcript go on, so a fault meant for the first try does not fire
    // again. What the boot mode, the program and RAM held starts over.
    unit.Reset();
    board.ended = false;
    board.matched = 0;
    board.writer.clear();
    stage = Stage::Matching;
    model = ModelOf(board);
  }
};

Target::Target(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Target::~Target() = default;

void Target::SetLine(uint32_t baud, int data_bits, int parity, int stop_bits) {
  impl_->unit.SetLine(baud, data_bits, parity, stop_bits);
}
void Target::Receive(uint8_t byte, int64_t at_us) { impl_->Receive(byte, at_us); }
std::deque<TimedByte>& Target::Output() { return impl_->unit.Output(); }
bool Target::HungUp() const { return impl_->unit.HungUp(); }
int64_t Target::HangupAt() const { return impl_->unit.HangupAt(); }
bool Target::Ended() const { return impl_->board.ended || impl_->unit.HungUp(); }
bool Target::TakesCommandsAfterEnd() const { return !impl_->Older(); }
const std::vector<uint8_t>& Target::Flash() const { return impl_->flash.cells; }
const std::vector<uint8_t>& Target::WriterImage() const { return impl_->board.writer; }
const std::vector<std::string>& Target::Deviations() const { return impl_->unit.Deviations(); }
const std::vector<Target::Event>& Target::Transcript() const { return impl_->unit.Transcript(); }
const Options& Target::options() const { return impl_->opt; }
void Target::SetPaced(bool paced) { impl_->unit.SetPaced(paced); }
uint32_t Target::MatchedRate() const { return impl_->board.matched; }
uint32_t Target::LineRate() const { return impl_->unit.Listening(); }
int64_t Target::ProgrammedBytes() const { return impl_->flash.programmed; }
const std::vector<uint32_t>& Target::AcceptedRates() const { return impl_->rates; }
bool Target::Overrun() const { return impl_->unit.Overrun(); }
void Target::Reset() { impl_->Reset(); }

std::vector<Target::Unfired> Target::UnfiredFaults() const {
  std::vector<Unfired> unfired;
  for (const Fault& f : impl_->opt.faults) {
    const int came = impl_->unit.Occurrences(f.step);
    if (came <= f.k) unfired.push_back({&f, came});
  }
  return unfired;
}

}  // namespace kakikomi::sim
