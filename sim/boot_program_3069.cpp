// The 3069F's boot program, built into the chip: after its answer to 0x55
// it takes commands, each a byte with, for most, a length and a checksum:
// the device, clock mode and bit-rate selections, the transition to the
// programming state (which erases the flash), the programming selection
// and 128-byte programming messages; after the end of programming, in its
// selection wait, the checks of a write (sum, blank check, state, read).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "sim/board.h"
#include "sim/line_timing.h"

namespace kakikomi::sim {

namespace {

// Error codes sent after the error byte (0x80 | command).
constexpr uint8_t kErrChecksum = 0x11;
constexpr uint8_t kErrDevice = 0x21;
constexpr uint8_t kErrClockMode = 0x22;
constexpr uint8_t kErrBitRate = 0x24;
constexpr uint8_t kErrFrequency = 0x26;
constexpr uint8_t kErrAddress = 0x2A;
constexpr uint8_t kErrSize = 0x2B;
constexpr uint8_t kErrSequence = 0x51;
constexpr uint8_t kErrUnknown = 0x7F;

// How far the serial unit may miss a bit rate it is asked for.
constexpr double kRateTolerance = 0.02;

// Where the boot program stands in its command sequence. After the end of
// programming it is back in its programming/erasing selection wait
// (Selection), where it takes the checks of a write.
enum class Phase { Device, ClockMode, BitRate, Confirm, ProgState, ProgSel, Program, Selection };

class BootProgram final : public BoardModel {
 public:
  explicit BootProgram(Board& board)
      : board_(board), opt(board.opt), unit(board.unit), flash(board.flash) {}

  // Whether the serial unit, its register counting the clock in 32ths,
  // comes within kRateTolerance of a bit rate at clock (hundredths of a
  // MHz); why not in *why.
  static bool SerialUnitMakes(uint32_t rate, int clock, std::string* why) {
    if (rate == 0) {
      *why = "bit rate 0";
      return false;
    }
    const double phi = clock * 10000.0;
    const double steps = phi / (32.0 * rate);
    const long n = std::lround(steps) - 1;
    if (n < 0 || n > 255) {
      *why = fmt::format("{} bit/s needs a register value of {} at {} MHz (0 to 255)", rate, n,
                         clock / 100.0);
      return false;
    }
    const double made = phi / (32.0 * static_cast<double>(n + 1));
    const double error = std::abs(made - rate) / rate;
    if (error > kRateTolerance) {
      *why = fmt::format("{} bit/s is made as {:.0f} at {} MHz ({:+.2f} %)", rate, made,
                         clock / 100.0, 100.0 * (made - rate) / rate);
      return false;
    }
    return true;
  }

  // Bytes a command needs in all, once enough of it is there to tell; 0 while
  // it cannot yet be told.
  std::size_t CommandLength() const {
    switch (buf[0]) {
      case 0x20:
      case 0x06:
      case 0x40:
      case 0x43:
        return 1;
      case 0x10:
      case 0x11:
      case 0x3F:
      case 0x52:
        return buf.size() < 2 ? 0 : 3 + buf[1];
      case 0x50:
        if (buf.size() < 5) return 0;
        return std::all_of(buf.begin() + 1, buf.begin() + 5, [](uint8_t x) { return x == 0xFF; })
                   ? 6
                   : 134;
      default:
        return 1;
    }
  }

  void BootError(FaultStep step, uint8_t command, uint8_t code, int64_t at, std::string why) {
    unit.Deviate(fmt::format("command {}: {}", Hex(command), why));
    uint8_t err = command == 0x10 || command == 0x11 || command == 0x3F || command == 0x40 ||
                          command == 0x43 || command == 0x50 || command == 0x20 ||
                          command == 0x06 || command == 0x52
                      ? static_cast<uint8_t>(0x80 | command)
                      : 0x80;
    unit.Reply(step, {err, code}, at);
  }

  void Take(uint8_t b, int64_t at) override {
    buf.push_back(b);
    const std::size_t need = CommandLength();
    if (need == 0 || buf.size() < need) return;
    std::vector<uint8_t> m;
    m.swap(buf);
    uint8_t sum = 0;
    for (uint8_t x : m) sum = static_cast<uint8_t>(sum + x);
    switch (m[0]) {
      case 0x20:
        return Inquiry(m, sum, at);
      case 0x10:
        return SelectDevice(m, sum, at);
      case 0x11:
        return SelectClockMode(m, sum, at);
      case 0x3F:
        return SelectBitRate(m, sum, at);
      case 0x06:
        return ConfirmRate(m, sum, at);
      case 0x40:
        return EnterProgramming(m, sum, at);
      case 0x43:
        return SelectProgramming(m, sum, at);
      case 0x50:
        return ProgramBlock(m, sum, at);
      case 0x4B:
      case 0x4D:
      case 0x4F:
      case 0x52:
        return SelectionCommand(m, sum, at);
      default:
        return BootError(FaultStep::Unknown, m[0], kErrUnknown, at, "unknown command");
    }
  }

 private:
  bool InPhase(Phase want) const { return phase == want; }

  // 0x20: the devices it supports.
  void Inquiry(const std::vector<uint8_t>& m, uint8_t, int64_t at) {
    if (phase > Phase::BitRate) {
      BootError(FaultStep::Inquiry, m[0], kErrSequence, at, "inquiry after the bit rate was set");
      return;
    }
    // One device: code "0101", name "H8/3069F".
    std::vector<uint8_t> r{0x30, 0, 0x01, 12, '0', '1', '0', '1'};
    for (char c : std::string_view("H8/3069F")) r.push_back(static_cast<uint8_t>(c));
    r[1] = static_cast<uint8_t>(r.size() - 2);
    uint8_t s = 0;
    for (uint8_t x : r) s = static_cast<uint8_t>(s + x);
    r.push_back(static_cast<uint8_t>(-s));
    unit.Reply(FaultStep::Inquiry, r, at);
  }

  // 0x10: the device selection.
  void SelectDevice(const std::vector<uint8_t>& m, uint8_t sum, int64_t at) {
    if (m.size() > 1 && sum != 0)
      return BootError(FaultStep::Device, m[0], kErrChecksum, at, "bad checksum");
    if (!InPhase(Phase::Device)) {
      return BootError(FaultStep::Device, m[0], kErrSequence, at, "device selection out of order");
    }
    if (m.size() != 7 || m[2] != '0' || m[3] != '1' || m[4] != '0' || m[5] != '1') {
      return BootError(FaultStep::Device, m[0], kErrDevice, at, "unknown device code");
    }
    phase = Phase::ClockMode;
    unit.Reply(FaultStep::Device, {0x06}, at);
  }

  // 0x11: the clock mode selection.
  void SelectClockMode(const std::vector<uint8_t>& m, uint8_t sum, int64_t at) {
    if (sum != 0) return BootError(FaultStep::ClockMode, m[0], kErrChecksum, at, "bad checksum");
    if (!InPhase(Phase::ClockMode)) {
      return BootError(FaultStep::ClockMode, m[0], kErrSequence, at,
                       "clock mode selection out of order");
    }
    if (m.size() != 4 || m[2] != 0x00) {
      return BootError(FaultStep::ClockMode, m[0], kErrClockMode, at, "clock mode other than 0");
    }
    phase = Phase::BitRate;
    unit.Reply(FaultStep::ClockMode, {0x06}, at);
  }

  // 0x3F: the bit-rate selection, at the clock the host names.
  void SelectBitRate(const std::vector<uint8_t>& m, uint8_t sum, int64_t at) {
    if (sum != 0) return BootError(FaultStep::BitRate, m[0], kErrChecksum, at, "bad checksum");
    if (!InPhase(Phase::BitRate)) {
      return BootError(FaultStep::BitRate, m[0], kErrSequence, at,
                       "bit-rate selection out of order");
    }
    if (m.size() != 10) {
      return BootError(FaultStep::BitRate, m[0], kErrBitRate, at,
                       "bit-rate selection of wrong size");
    }
    const int rate = m[2] << 8 | m[3];
    const int clock = m[4] << 8 | m[5];
    if (clock < 1000 || clock > 2500) {
      return BootError(FaultStep::BitRate, m[0], kErrFrequency, at,
                       fmt::format("clock {} outside 1000..2500", clock));
    }
    const uint32_t wanted = static_cast<uint32_t>(rate) * 100;
    if (wanted != unit.Listening()) {
      if (opt.max_rate != 0 && wanted > opt.max_rate) {
        return BootError(FaultStep::BitRate, m[0], kErrBitRate, at,
                         fmt::format("{} bit/s above this board's {}", wanted, opt.max_rate));
      }
      std::string why;
      if (!SerialUnitMakes(wanted, clock, &why)) {
        return BootError(FaultStep::BitRate, m[0], kErrBitRate, at, why);
      }
    }
    if (m[6] != 1 || m[7] != 1 || m[8] != 1) {
      unit.Deviate(fmt::format("bit-rate selection ends {:02X} {:02X} {:02X} (expected 01 01 01)",
                               m[6], m[7], m[8]));
    }
    phase = Phase::Confirm;
    // The acknowledgement still goes out at the old rate; from then on
    // the serial unit runs at the new one. The boot program sets the
    // register from the clock the host named; the rate that register
    // gives comes from the board's own clock, and when the two clocks
    // need different registers the host's next byte is not understood.
    unit.Reply(FaultStep::BitRate, {0x06}, at);
    unit.Listen(wanted);
    if (opt.serial_clock_mhz > 0) {
      const double real = opt.serial_clock_mhz * 1e6;
      const long n = std::lround(clock * 10000.0 / (32.0 * wanted)) - 1;
      const double unit_rate = real / (32.0 * static_cast<double>(n + 1));
      unit.RunAt(unit_rate);
      const long needed = std::lround(real / (32.0 * wanted)) - 1;
      if (n != needed) {
        unit.Deviate(fmt::format(
            "clock {} MHz gives the register {} for {} bit/s, where this board's {} MHz needs "
            "{}: the serial unit now runs at {:.0f} bit/s",
            clock / 100.0, n, wanted, opt.serial_clock_mhz, needed, unit_rate));
      }
    }
  }

  // 0x06: the host confirms the new rate.
  void ConfirmRate(const std::vector<uint8_t>& m, uint8_t, int64_t at) {
    if (!InPhase(Phase::Confirm)) {
      return BootError(FaultStep::Confirm, m[0], kErrSequence, at, "confirmation out of order");
    }
    phase = Phase::ProgState;
    unit.Reply(FaultStep::Confirm, {0x06}, at);
  }

  // 0x40: the transition to the programming state, which erases the flash.
  void EnterProgramming(const std::vector<uint8_t>& m, uint8_t, int64_t at) {
    if (!InPhase(Phase::ProgState)) {
      return BootError(FaultStep::ProgState, m[0], kErrSequence, at,
                       "programming state transition out of order");
    }
    flash.Erase();
    phase = Phase::ProgSel;
    unit.Reply(FaultStep::ProgState, {0x06}, at, static_cast<int64_t>(opt.erase_ms) * 1000);
  }

  // 0x43: the programming selection.
  void SelectProgramming(const std::vector<uint8_t>& m, uint8_t, int64_t at) {
    if (!InPhase(Phase::ProgSel)) {
      return BootError(FaultStep::ProgSel, m[0], kErrSequence, at,
                       "programming selection out of order");
    }
    phase = Phase::Program;
    last_address = -1;
    unit.Reply(FaultStep::ProgSel, {0x06}, at);
  }

  // 0x50: a 128-byte block, or the end of programming.
  void ProgramBlock(const std::vector<uint8_t>& m, uint8_t sum, int64_t at) {
    const bool end = m.size() == 6;
    const FaultStep step = end ? FaultStep::ProgEnd : FaultStep::Prog;
    if (sum != 0) return BootError(step, m[0], kErrChecksum, at, "bad checksum");
    if (!InPhase(Phase::Program)) {
      return BootError(step, m[0], kErrSequence, at, "programming out of order");
    }
    if (end) {
      // Programming is over; the boot program waits for its next
      // selection, and takes the checks meanwhile.
      phase = Phase::Selection;
      board_.ended = true;
      unit.Reply(FaultStep::ProgEnd, {0x06}, at);
      return;
    }
    const uint32_t address = static_cast<uint32_t>(m[1]) << 24 | m[2] << 16 | m[3] << 8 | m[4];
    if (address % 128 != 0 || address >= flash.cells.size()) {
      return BootError(step, m[0], kErrAddress, at,
                       fmt::format("address 0x{:X} (must be a multiple of 128 below 0x{:X})",
                                   address, flash.cells.size()));
    }
    if (static_cast<int64_t>(address) <= last_address) {
      unit.Deviate(
          fmt::format("block at 0x{:X} sent after 0x{:X} (out of order)", address, last_address));
    }
    last_address = std::max<int64_t>(last_address, address);
    if (std::all_of(m.begin() + 5, m.begin() + 133, [](uint8_t x) { return x == 0xFF; })) {
      unit.Deviate(
          fmt::format("block at 0x{:X} is all 0xFF and should have been left out", address));
    }
    for (int i = 0; i < 128; ++i) flash.Program(address + i, m[5 + i]);
    unit.Reply(FaultStep::Prog, {0x06}, at, static_cast<int64_t>(opt.program_ms) * 1000);
  }

  // 0x4B, 0x4D, 0x4F, 0x52: the checks, taken only in the selection wait.
  void SelectionCommand(const std::vector<uint8_t>& m, uint8_t sum, int64_t at) {
    if (!InPhase(Phase::Selection)) {
      // Outside the selection wait these are no commands at all.
      unit.Deviate(fmt::format("command {} before the end of programming", Hex(m[0])));
      unit.Reply(FaultStep::Unknown, {0x80, kErrUnknown}, at);
      return;
    }
    Check(m, sum, at);
  }

  // The commands of the selection wait that look at the flash.
  void Check(const std::vector<uint8_t>& m, uint8_t sum, int64_t at) {
    auto framed = [](std::vector<uint8_t> r) {
      uint8_t s = 0;
      for (uint8_t x : r) s = static_cast<uint8_t>(s + x);
      r.push_back(static_cast<uint8_t>(-s));
      return r;
    };
    auto big = [](std::vector<uint8_t>& r, uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) r.push_back(static_cast<uint8_t>(v >> shift));
    };
    switch (m[0]) {
      case 0x4B: {
        uint32_t total = 0;
        for (uint8_t x : flash.cells) total += x;
        std::vector<uint8_t> r{0x5B, 0x04};
        big(r, total);
        unit.Reply(FaultStep::Sum, framed(std::move(r)), at);
        return;
      }
      case 0x4D: {
        const bool blank = std::all_of(flash.cells.begin(), flash.cells.end(),
                                       [](uint8_t x) { return x == 0xFF; });
        unit.Reply(FaultStep::Blank,
                   blank ? std::vector<uint8_t>{0x06} : std::vector<uint8_t>{0xCD, 0x52}, at);
        return;
      }
      case 0x4F:
        // Status and error as this model reports the selection wait: no error.
        unit.Reply(FaultStep::State, framed({0x5F, 0x02, 0x00, 0x00}), at);
        return;
      default:
        break;
    }
    if (sum != 0) return BootError(FaultStep::Read, 0x52, kErrChecksum, at, "bad checksum");
    if (m.size() != 12 || m[2] != 0x01) {
      return BootError(FaultStep::Read, 0x52, kErrAddress, at,
                       "memory read of an area other than user MAT");
    }
    const uint32_t address = static_cast<uint32_t>(m[3]) << 24 | m[4] << 16 | m[5] << 8 | m[6];
    const uint32_t size = static_cast<uint32_t>(m[7]) << 24 | m[8] << 16 | m[9] << 8 | m[10];
    if (address >= flash.cells.size()) {
      return BootError(FaultStep::Read, 0x52, kErrAddress, at,
                       fmt::format("memory read at 0x{:X}, past the user MAT", address));
    }
    if (size == 0 || size > flash.cells.size() - address) {
      return BootError(FaultStep::Read, 0x52, kErrSize, at,
                       fmt::format("memory read of {} bytes at 0x{:X}", size, address));
    }
    std::vector<uint8_t> r{0x52};
    big(r, size);
    r.insert(r.end(), flash.cells.begin() + address, flash.cells.begin() + address + size);
    unit.Reply(FaultStep::Read, framed(std::move(r)), at);
  }

  Board& board_;
  const Options& opt;
  SerialUnit& unit;
  FlashArray& flash;
  std::vector<uint8_t> buf;  // the command so far
  Phase phase = Phase::Device;
  int64_t last_address = -1;
};

}  // namespace

std::unique_ptr<BoardModel> BootProgram3069(Board& board) {
  return std::make_unique<BootProgram>(board);
}

}  // namespace kakikomi::sim
