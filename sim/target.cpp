#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "sim/sim.h"

namespace kakikomi::sim {

int64_t ByteMicros(uint32_t baud, int data_bits, int parity, int stop_bits) {
  if (baud == 0) return 0;
  // Twice the bits, so one and a half stop bits stay whole.
  int64_t half_bits = 2 * (1 + data_bits + (parity != 0 ? 1 : 0));
  half_bits += stop_bits == 0 ? 2 : stop_bits == 1 ? 3 : 4;
  return (half_bits * 1000000 + 2 * baud - 1) / (2 * static_cast<int64_t>(baud));
}

namespace {

// Half-way values go to the even neighbour, as the host rounds them.
int RoundEven(double x) { return static_cast<int>(std::nearbyint(x)); }

// Boot-program error codes sent after the error byte (0x80 | command).
constexpr uint8_t kErrChecksum = 0x11;
constexpr uint8_t kErrDevice = 0x21;
constexpr uint8_t kErrClockMode = 0x22;
constexpr uint8_t kErrBitRate = 0x24;
constexpr uint8_t kErrFrequency = 0x26;
constexpr uint8_t kErrAddress = 0x2A;
constexpr uint8_t kErrSize = 0x2B;
constexpr uint8_t kErrSequence = 0x51;
constexpr uint8_t kErrUnknown = 0x7F;

// How far the 3069F's serial unit may miss a bit rate it is asked for.
constexpr double kRateTolerance = 0.02;

constexpr uint8_t kBadChecksum48 = 0x15;  // 3048F writer: checksum did not add up

enum class State {
  BootMatch,    // measuring the host's 0x00 bytes
  BootSync,     // matched: waiting for 0x55
  DownloadLen,  // older chips: the writer's 2-byte length
  DownloadData,
  Clock,        // writer: waiting for 'S'
  ClockByte,    // 3048F: the clock byte c
  Timing,       // 3052F/3067F: the timing bytes
  WriteStart,   // 'W'
  WriteStart0,  // 3048F: the 0x00 after 'W'
  Header,       // 3048F: address and length
  BlockAck,     // 3048F: the host's 0x11 before a block
  BlockData,    // 3048F: the block's bytes
  EndAck,       // 3048F: the host's 0x11 before the checksum
  Checksum,
  Prompt,  // 3052F/3067F: after '?', waiting for 'Y' or 'N'
  BlockNum,
  Data,
  BlockEnd,  // waiting for 'E'
  Command,   // 3069F boot program
  Done,
};

// Where the 3069F boot program stands in its command sequence.
// After the end of programming it is back in its programming/erasing
// selection wait (Selection), where it takes the checks of a write.
enum class Phase { Device, ClockMode, BitRate, Confirm, ProgState, ProgSel, Program, Selection };

std::string Hex(uint8_t b) { return fmt::format("0x{:02X}", b); }

// What a receiver clocked at rx_rate makes of one 8N1 frame sent at tx_rate
// on an idle line: it takes each bit in the middle of where its own clock
// puts it. Nothing when the start bit is not low where it looks for it; a
// framing error when the stop bit is not high.
struct Sampled {
  bool start = false;
  bool framed = false;
  uint8_t byte = 0;
};
Sampled SampleFrame(uint8_t b, double tx_rate, double rx_rate) {
  auto sent = [&](long bit) { return bit == 0 ? 0 : bit <= 8 ? (b >> (bit - 1)) & 1 : 1; };
  auto seen = [&](int i) {
    return sent(static_cast<long>(std::floor((i + 0.5) * tx_rate / rx_rate)));
  };
  Sampled r;
  r.start = seen(0) == 0;
  for (int i = 1; i <= 8; ++i) r.byte = static_cast<uint8_t>(r.byte | seen(i) << (i - 1));
  r.framed = seen(9) == 1;
  return r;
}

}  // namespace

struct Target::Impl {
  Options opt;
  const ChipRow* info;
  std::vector<uint32_t> rates;
  bool paced = true;

  uint32_t baud = 0;
  int data_bits = 8, parity = 0, stop_bits = 0;

  std::deque<TimedByte> out;
  int64_t out_free_us = 0;
  bool hung = false, ended = false;
  int64_t hang_at = 0;
  std::vector<uint8_t> flash;
  std::vector<uint8_t> writer;
  std::vector<std::string> deviations;
  std::vector<Event> transcript;
  std::map<std::string, int> occurrences;
  int64_t programmed = 0;

  State st = State::BootMatch;
  uint32_t matched = 0;
  uint32_t listening = 0;  // the serial unit's rate: matched, or as a bit-rate selection set it
  // Per-phase scratch.
  std::vector<uint8_t> buf;
  uint32_t download_len = 0;
  int n_reply = 0;  // the N sent for 'S'
  std::vector<int> timing_expected;
  // 3048F
  uint32_t base = 0, total = 0, received = 0;
  int block48 = 0;
  unsigned sum48 = 0;
  // 3052F/3067F
  int block_num = -1, last_block = -1;
  int block_size = 0;
  // The writer's serial unit: when the byte last taken was read from the
  // receive register, when the loop is back to wait for the next, and
  // whether a byte overran it.
  int64_t sci_read_us = 0;
  int64_t sci_ready_us = 0;
  bool overrun = false;
  // 3069F
  Phase phase = Phase::Device;
  int64_t last_address = -1;
  // The rate the serial unit really runs at once a bit-rate selection has
  // set its register from the host's clock, at the board's own clock; 0
  // before (the boot mode's match is exact).
  double unit_rate = 0;

  explicit Impl(Options o) : opt(std::move(o)), info(&RowOf(opt.chip)) {
    rates = opt.rates;
    if (rates.empty()) {
      // A board with a writer program matches the rates a host tries; the
      // 3069F's boot program the two its clock range allows.
      if (Older()) {
        for (uint32_t r : info->rates_tried) {
          if (r != 0) rates.push_back(r);
        }
      } else {
        rates = {9600, 19200};
      }
    }
    flash.assign(info->flash_size, 0xFF);
    block_size = info->block_size;
  }

  // A chip that takes a writer program, rather than one whose built-in boot
  // program speaks commands.
  bool Older() const { return !info->writer_file.empty(); }
  int64_t ByteUs() const { return paced ? ByteMicros(baud, data_bits, parity, stop_bits) : 0; }
  // A byte the board sends, at its own rate (rate_error_pct below the
  // host's).
  int64_t BoardByteUs() const {
    const int64_t host = ByteUs();
    if (opt.rate_error_pct <= 0 || host == 0) return host;
    return std::llround(static_cast<double>(host) / (1.0 - opt.rate_error_pct / 100.0));
  }
  int64_t LatencyUs() const { return std::llround(opt.usb_latency_ms * 1000.0); }
  bool Frame8N1() const { return data_bits == 8 && parity == 0 && stop_bits == 0; }

  void Deviate(std::string text) { deviations.push_back(std::move(text)); }

  void Record(int64_t at, bool from_host, uint8_t b) {
    Event e{at, from_host, b};
    if (transcript.empty() || transcript.back().at_us <= at) {
      transcript.push_back(e);
      return;
    }
    auto pos = std::upper_bound(transcript.begin(), transcript.end(), at,
                                [](int64_t t, const Event& ev) { return t < ev.at_us; });
    transcript.insert(pos, e);
  }

  // Sends a reply at `at` (plus any extra time the target takes), after
  // whatever it is still sending, unless a fault acts on it.
  void Reply(const std::string& step, std::vector<uint8_t> bytes, int64_t at,
             int64_t extra_us = 0) {
    if (hung) return;
    int k = occurrences[step]++;
    for (const Fault& f : opt.faults) {
      if (f.step != step || f.k != k) continue;
      switch (f.kind) {
        case Fault::Kind::Silence:
          return;
        case Fault::Kind::Hangup: {
          // What was already on its way goes out; then the line drops.
          hung = true;
          ended = true;
          hang_at = std::max(at + extra_us, out_free_us);
          return;
        }
        case Fault::Kind::Wrong:
          if (f.bytes.empty()) {
            for (uint8_t& b : bytes) b ^= 0x80;
          } else {
            bytes = f.bytes;
          }
          break;
        case Fault::Kind::Delay:
          extra_us += static_cast<int64_t>(f.ms) * 1000;
          break;
        case Fault::Kind::Flip: {
          // The data start after the command, and the sum's count or the
          // read's size; the last byte keeps the frame summing to 0.
          const std::size_t head = step == "read" ? 5 : 2;
          const std::size_t i = head + static_cast<std::size_t>(f.at);
          if (i + 1 < bytes.size()) {
            bytes.back() = static_cast<uint8_t>(bytes.back() + bytes[i] - (bytes[i] ^ 0xFF));
            bytes[i] ^= 0xFF;
          }
          break;
        }
        case Fault::Kind::Garbage:
          if (f.bytes.empty()) {
            bytes.push_back(0xA5);
            bytes.push_back(0x5A);
          } else {
            bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
          }
          break;
      }
    }
    int64_t t = std::max(at + extra_us, out_free_us);
    const int64_t per = BoardByteUs();
    for (uint8_t b : bytes) {
      if (unit_rate > 0 && Frame8N1()) {
        // The host's port takes the byte at its own rate; a terminal that
        // marks no errors hands over a byte with a framing error as 0x00.
        const Sampled got = SampleFrame(b, unit_rate, baud);
        if (!got.start) continue;
        b = got.framed ? got.byte : 0x00;
      }
      t += per;
      out.push_back({t + LatencyUs(), b});
      Record(t, false, b);
    }
    out_free_us = t;
  }

  void Program(uint32_t address, uint8_t b) {
    if (address >= flash.size()) return;
    // Flash cells only lose bits until they are erased again.
    flash[address] &= b;
    ++programmed;
  }

  void EraseFlash() { std::fill(flash.begin(), flash.end(), 0xFF); }

  void Receive(uint8_t b, int64_t at) {
    Record(at, true, b);
    if (hung) return;
    if (st == State::BootMatch) {
      bool rate_ok = std::find(rates.begin(), rates.end(), baud) != rates.end();
      // A byte at a rate the boot mode does not measure right is no 0x00 to it.
      if (!rate_ok || (!opt.any_frame && !Frame8N1())) return;
      if (b != 0x00) {
        Deviate(fmt::format("{} sent before the bit rate was matched (expected 0x00)", Hex(b)));
        return;
      }
      matched = baud;
      listening = baud;
      st = State::BootSync;
      Reply("match", {0x00}, at);
      return;
    }
    if (baud != listening || (!opt.any_frame && !Frame8N1())) {
      Deviate(fmt::format("{} sent at {} bit/s {}{}{} while the target runs at {} bit/s 8N1; lost",
                          Hex(b), baud, data_bits, "NOEMS"[std::min(parity, 4)],
                          stop_bits == 0   ? "1"
                          : stop_bits == 1 ? "1.5"
                                           : "2",
                          listening));
      return;
    }
    if (unit_rate > 0 && Frame8N1()) {
      const Sampled got = SampleFrame(b, baud, unit_rate);
      if (!got.start || !got.framed || got.byte != b) {
        Deviate(
            fmt::format("{} sent at {} bit/s reached the serial unit running at {:.0f} bit/s {}",
                        Hex(b), baud, unit_rate,
                        !got.start    ? "as no byte"
                        : !got.framed ? "with a framing error; lost"
                                      : "as " + Hex(got.byte)));
      }
      if (!got.start || !got.framed) return;
      b = got.byte;
    }
    switch (st) {
      case State::BootMatch:
        break;
      case State::BootSync:
        if (b == 0x00) return;  // the host's last matching bytes
        if (b != 0x55) {
          Deviate(fmt::format("{} sent after the match (expected 0x55)", Hex(b)));
          return;
        }
        st = Older() ? State::DownloadLen : State::Command;
        buf.clear();
        Reply("55", {info->answer_to_55}, at);
        return;
      case State::DownloadLen:
        buf.push_back(b);
        Reply("echo", {b}, at);
        if (buf.size() == 2) {
          download_len = static_cast<uint32_t>(buf[0]) << 8 | buf[1];
          writer.clear();
          buf.clear();
          if (download_len == 0) {
            Deviate("writer download of length 0");
            StartWriter(at);
          } else {
            st = State::DownloadData;
          }
        }
        return;
      case State::DownloadData:
        writer.push_back(b);
        Reply("echo", {b}, at);
        if (writer.size() == download_len) StartWriter(at);
        return;
      case State::Command:
        BootCommand(b, at);
        return;
      case State::Done:
        Deviate(fmt::format("{} sent after the dialogue had ended", Hex(b)));
        return;
      default: {
        int64_t read_at = at;
        if (opt.sci && !SciTakes(b, at, &read_at)) return;
        const std::size_t queued = out.size();
        if (opt.chip == Chip::H8_3048F) {
          Writer48(b, read_at);
        } else {
          WriterBlocks(b, read_at);
        }
        if (opt.sci) SciServed(read_at, out.size() != queued);
        return;
      }
    }
  }

  // A byte complete in the receive register at `at`: false when it
  // overran the one before (the writer hears nothing from then on);
  // otherwise *read_at is when the writer's loop reads it.
  bool SciTakes(uint8_t b, int64_t at, int64_t* read_at) {
    if (overrun) return false;
    if (sci_read_us > at) {
      overrun = true;
      Deviate(
          fmt::format("{} overran the receive register (the byte before it was read {} us "
                      "later); the writer hears nothing more",
                      Hex(b), sci_read_us - at));
      return false;
    }
    *read_at = std::max(at, sci_ready_us);
    sci_read_us = *read_at;
    return true;
  }

  // Where the loop stands once it has served the byte read at read_at:
  // with nothing to send, back at the receive register at once; with a
  // reply, once its last byte is in the transmit data register (which is
  // free when the byte before it moves to the shift register, a byte time
  // before that one ends), or, the slower loop, once it has left the line.
  void SciServed(int64_t read_at, bool replied) {
    if (!replied) {
      sci_ready_us = read_at;
      return;
    }
    const int64_t per = BoardByteUs();
    sci_ready_us = opt.sci_loop == Options::SciLoop::Tend
                       ? out_free_us
                       : std::max(read_at, out_free_us - 2 * per);
  }

  void StartWriter(int64_t at) {
    st = State::Clock;
    Reply("ready", {0xAA}, at);
  }

  // Handles 'S' and the clock / timing bytes shared by the three writers;
  // true when the byte was consumed.
  bool WriterClock(uint8_t b, int64_t at) {
    if (st == State::Clock) {
      if (b != 'S') {
        Deviate(fmt::format("{} sent to the writer (expected 'S', the clock query)", Hex(b)));
        return true;
      }
      double divisor = 32.0 * matched;
      int n = static_cast<int>(std::lround(opt.clock_mhz * 1e6 / divisor)) - 1;
      n_reply = std::clamp(n, 0, 255);
      const int c = RoundEven(static_cast<double>(matched) * (n_reply + 1) * 32 / 1e6);
      timing_expected.clear();
      timing_expected.push_back(c);
      if (opt.chip == Chip::H8_3052F) {
        timing_expected.push_back(RoundEven(c * 5.0 / 6 - 2));
        timing_expected.push_back(RoundEven(c * 30.0 / 6 - 2));
        timing_expected.push_back(RoundEven(c * 50.0 / 6 - 2));
        int v = RoundEven(c * 200.0 / 6 - 2);
        timing_expected.push_back((v >> 8) & 0xFF);
        timing_expected.push_back(v & 0xFF);
      } else if (opt.chip == Chip::H8_3067F) {
        timing_expected.push_back(RoundEven(c * 10.0 / 6 - 2));
        timing_expected.push_back(RoundEven(c * 50.0 / 6 - 2));
        int v = 25 * c - 2;
        timing_expected.push_back((v >> 8) & 0xFF);
        timing_expected.push_back(v & 0xFF);
        int w = RoundEven(c * 500.0 / 6 - 2);
        timing_expected.push_back((w >> 8) & 0xFF);
        timing_expected.push_back(w & 0xFF);
      }
      buf.clear();
      st = opt.chip == Chip::H8_3048F ? State::ClockByte : State::Timing;
      Reply("clock", {static_cast<uint8_t>(n_reply)}, at);
      return true;
    }
    if (st == State::ClockByte || st == State::Timing) {
      std::size_t i = buf.size();
      buf.push_back(b);
      int want = timing_expected[i];
      if (b != static_cast<uint8_t>(want)) {
        Deviate(fmt::format("timing byte {} is {} (expected {} for N = {} at {} bit/s)", i, b,
                            want & 0xFF, n_reply, matched));
      }
      if (buf.size() == timing_expected.size()) st = State::WriteStart;
      return true;
    }
    if (st == State::WriteStart) {
      if (b != 'W') {
        Deviate(fmt::format("{} sent after the clock (expected 'W')", Hex(b)));
        return true;
      }
      EraseFlash();
      if (opt.chip == Chip::H8_3048F) {
        st = State::WriteStart0;
      } else {
        last_block = -1;
        st = State::Prompt;
        Reply("blockprompt", {'?'}, at);
      }
      return true;
    }
    return false;
  }

  void Writer48(uint8_t b, int64_t at) {
    if (WriterClock(b, at)) return;
    const int64_t program_us = static_cast<int64_t>(opt.program_ms) * 1000;
    switch (st) {
      case State::WriteStart0:
        if (b != 0x00) Deviate(fmt::format("{} sent after 'W' (expected 0x00)", Hex(b)));
        buf.clear();
        st = State::Header;
        Reply("writestart", {0x06}, at);
        return;
      case State::Header: {
        buf.push_back(b);
        if (buf.size() < 8) return;
        base = static_cast<uint32_t>(buf[0]) << 24 | buf[1] << 16 | buf[2] << 8 | buf[3];
        uint32_t length = static_cast<uint32_t>(buf[4]) << 24 | buf[5] << 16 | buf[6] << 8 | buf[7];
        if (base != 0)
          Deviate(fmt::format("start address 0x{:X} in the header (expected 0)", base));
        const uint32_t room = base < flash.size() ? static_cast<uint32_t>(flash.size()) - base : 0;
        total = std::min(length, room);
        received = 0;
        block48 = 0;
        if (total == 0) {
          Deviate("header announces no data");
          st = State::EndAck;
          Reply("endreq", {0x11}, at);
        } else {
          st = State::BlockAck;
          Reply("blockreq", {0x11}, at);
        }
        return;
      }
      case State::BlockAck:
      case State::EndAck:
        if (b != 0x11) {
          Deviate(fmt::format("{} answering the writer's 0x11 (expected 0x11)", Hex(b)));
          return;
        }
        sum48 = st == State::EndAck ? sum48 : 0;
        st = st == State::EndAck ? State::Checksum : State::BlockData;
        return;
      case State::BlockData: {
        Program(base + received, b);
        sum48 += b;
        ++received;
        const uint32_t block_end = std::min<uint32_t>(total, (block48 + 1) * 64u);
        if (received < block_end) return;
        ++block48;
        if (received < total) {
          st = State::BlockAck;
          Reply("blockreq", {0x11}, at, program_us);
        } else {
          st = State::EndAck;
          Reply("endreq", {0x11}, at, program_us);
        }
        return;
      }
      case State::Checksum: {
        const uint8_t want = static_cast<uint8_t>(0xFFFF - sum48);
        uint8_t reply = opt.final_reply;
        if (b != want) {
          Deviate(fmt::format("checksum {} (expected {} over the last block)", Hex(b), Hex(want)));
          reply = kBadChecksum48;
        }
        st = State::Done;
        ended = true;
        Reply("end", {reply}, at);
        return;
      }
      default:
        return;
    }
  }

  void WriterBlocks(uint8_t b, int64_t at) {
    if (WriterClock(b, at)) return;
    const bool is52 = opt.chip == Chip::H8_3052F;
    const int blocks = static_cast<int>(flash.size()) / block_size;
    switch (st) {
      case State::Prompt:
        if (b == 'Y') {
          buf.clear();
          st = State::BlockNum;
          Reply("Y", {'R'}, at);
        } else if (b == 'N') {
          st = State::Done;
          ended = true;
        } else {
          Deviate(fmt::format("{} answering the block prompt (expected 'Y' or 'N')", Hex(b)));
        }
        return;
      case State::BlockNum:
        buf.push_back(b);
        if (!is52) Reply(buf.size() == 1 ? "blocknum" : "blocknumlo", {b}, at);
        if (buf.size() < 2) return;
        if (is52) Reply("blocknum", {buf[0], buf[1]}, at);
        block_num = buf[0] << 8 | buf[1];
        if (block_num >= blocks) {
          Deviate(
              fmt::format("block number {} (the chip has blocks 0 to {})", block_num, blocks - 1));
        } else if (block_num <= last_block) {
          Deviate(
              fmt::format("block {} sent after block {} (out of order)", block_num, last_block));
        }
        last_block = std::max(last_block, block_num);
        buf.clear();
        st = State::Data;
        return;
      case State::Data:
        buf.push_back(b);
        Reply("data", {b}, at);
        if (static_cast<int>(buf.size()) == block_size) st = State::BlockEnd;
        return;
      case State::BlockEnd: {
        if (b != 'E') {
          Deviate(fmt::format("{} after a block's data (expected 'E')", Hex(b)));
          return;
        }
        if (std::all_of(buf.begin(), buf.end(), [](uint8_t x) { return x == 0xFF; })) {
          Deviate(fmt::format("block {} is all 0xFF and should have been left out", block_num));
        }
        if (block_num < blocks) {
          for (int i = 0; i < block_size; ++i) Program(block_num * block_size + i, buf[i]);
        }
        st = State::Prompt;
        Reply("blockprompt", {'?'}, at, static_cast<int64_t>(opt.program_ms) * 1000);
        return;
      }
      default:
        return;
    }
  }

  // --- 3069F boot program ---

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

  void BootError(const std::string& step, uint8_t command, uint8_t code, int64_t at,
                 std::string why) {
    Deviate(fmt::format("command {}: {}", Hex(command), why));
    uint8_t err = command == 0x10 || command == 0x11 || command == 0x3F || command == 0x40 ||
                          command == 0x43 || command == 0x50 || command == 0x20 ||
                          command == 0x06 || command == 0x52
                      ? static_cast<uint8_t>(0x80 | command)
                      : 0x80;
    Reply(step, {err, code}, at);
  }

  void BootCommand(uint8_t b, int64_t at) {
    buf.push_back(b);
    std::size_t need = CommandLength();
    if (need == 0 || buf.size() < need) return;
    std::vector<uint8_t> m;
    m.swap(buf);
    const uint8_t cmd = m[0];
    uint8_t sum = 0;
    for (uint8_t x : m) sum = static_cast<uint8_t>(sum + x);
    const bool has_sum = m.size() > 1;
    auto in_phase = [&](Phase want) { return phase == want; };

    switch (cmd) {
      case 0x20: {
        if (phase > Phase::BitRate) {
          BootError("inquiry", cmd, kErrSequence, at, "inquiry after the bit rate was set");
          return;
        }
        // One device: code "0101", name "H8/3069F".
        std::vector<uint8_t> r{0x30, 0, 0x01, 12, '0', '1', '0', '1'};
        for (char c : std::string_view("H8/3069F")) r.push_back(static_cast<uint8_t>(c));
        r[1] = static_cast<uint8_t>(r.size() - 2);
        uint8_t s = 0;
        for (uint8_t x : r) s = static_cast<uint8_t>(s + x);
        r.push_back(static_cast<uint8_t>(-s));
        Reply("inquiry", r, at);
        return;
      }
      case 0x10:
        if (has_sum && sum != 0) return BootError("device", cmd, kErrChecksum, at, "bad checksum");
        if (!in_phase(Phase::Device)) {
          return BootError("device", cmd, kErrSequence, at, "device selection out of order");
        }
        if (m.size() != 7 || m[2] != '0' || m[3] != '1' || m[4] != '0' || m[5] != '1') {
          return BootError("device", cmd, kErrDevice, at, "unknown device code");
        }
        phase = Phase::ClockMode;
        Reply("device", {0x06}, at);
        return;
      case 0x11:
        if (sum != 0) return BootError("clockmode", cmd, kErrChecksum, at, "bad checksum");
        if (!in_phase(Phase::ClockMode)) {
          return BootError("clockmode", cmd, kErrSequence, at, "clock mode selection out of order");
        }
        if (m.size() != 4 || m[2] != 0x00) {
          return BootError("clockmode", cmd, kErrClockMode, at, "clock mode other than 0");
        }
        phase = Phase::BitRate;
        Reply("clockmode", {0x06}, at);
        return;
      case 0x3F: {
        if (sum != 0) return BootError("bitrate", cmd, kErrChecksum, at, "bad checksum");
        if (!in_phase(Phase::BitRate)) {
          return BootError("bitrate", cmd, kErrSequence, at, "bit-rate selection out of order");
        }
        if (m.size() != 10) {
          return BootError("bitrate", cmd, kErrBitRate, at, "bit-rate selection of wrong size");
        }
        const int rate = m[2] << 8 | m[3];
        const int clock = m[4] << 8 | m[5];
        if (clock < 1000 || clock > 2500) {
          return BootError("bitrate", cmd, kErrFrequency, at,
                           fmt::format("clock {} outside 1000..2500", clock));
        }
        const uint32_t wanted = static_cast<uint32_t>(rate) * 100;
        if (wanted != listening) {
          if (opt.max_rate != 0 && wanted > opt.max_rate) {
            return BootError("bitrate", cmd, kErrBitRate, at,
                             fmt::format("{} bit/s above this board's {}", wanted, opt.max_rate));
          }
          std::string why;
          if (!SerialUnitMakes(wanted, clock, &why)) {
            return BootError("bitrate", cmd, kErrBitRate, at, why);
          }
        }
        if (m[6] != 1 || m[7] != 1 || m[8] != 1) {
          Deviate(fmt::format("bit-rate selection ends {:02X} {:02X} {:02X} (expected 01 01 01)",
                              m[6], m[7], m[8]));
        }
        phase = Phase::Confirm;
        // The acknowledgement still goes out at the old rate; from then on
        // the serial unit runs at the new one. The boot program sets the
        // register from the clock the host named; the rate that register
        // gives comes from the board's own clock, and when the two clocks
        // need different registers the host's next byte is not understood.
        Reply("bitrate", {0x06}, at);
        listening = wanted;
        if (opt.serial_clock_mhz > 0) {
          const double real = opt.serial_clock_mhz * 1e6;
          const long n = std::lround(clock * 10000.0 / (32.0 * wanted)) - 1;
          unit_rate = real / (32.0 * static_cast<double>(n + 1));
          const long needed = std::lround(real / (32.0 * wanted)) - 1;
          if (n != needed) {
            Deviate(fmt::format(
                "clock {} MHz gives the register {} for {} bit/s, where this board's {} MHz needs "
                "{}: the serial unit now runs at {:.0f} bit/s",
                clock / 100.0, n, wanted, opt.serial_clock_mhz, needed, unit_rate));
          }
        }
        return;
      }
      case 0x06:
        if (!in_phase(Phase::Confirm)) {
          return BootError("confirm", cmd, kErrSequence, at, "confirmation out of order");
        }
        phase = Phase::ProgState;
        Reply("confirm", {0x06}, at);
        return;
      case 0x40:
        if (!in_phase(Phase::ProgState)) {
          return BootError("progstate", cmd, kErrSequence, at,
                           "programming state transition out of order");
        }
        EraseFlash();
        phase = Phase::ProgSel;
        Reply("progstate", {0x06}, at, static_cast<int64_t>(opt.erase_ms) * 1000);
        return;
      case 0x43:
        if (!in_phase(Phase::ProgSel)) {
          return BootError("progsel", cmd, kErrSequence, at, "programming selection out of order");
        }
        phase = Phase::Program;
        last_address = -1;
        Reply("progsel", {0x06}, at);
        return;
      case 0x50: {
        const bool end = m.size() == 6;
        const std::string step = end ? "progend" : "prog";
        if (sum != 0) return BootError(step, cmd, kErrChecksum, at, "bad checksum");
        if (!in_phase(Phase::Program)) {
          return BootError(step, cmd, kErrSequence, at, "programming out of order");
        }
        if (end) {
          // Programming is over; the boot program waits for its next
          // selection, and takes the checks meanwhile.
          phase = Phase::Selection;
          ended = true;
          Reply("progend", {0x06}, at);
          return;
        }
        const uint32_t address = static_cast<uint32_t>(m[1]) << 24 | m[2] << 16 | m[3] << 8 | m[4];
        if (address % 128 != 0 || address >= flash.size()) {
          return BootError(step, cmd, kErrAddress, at,
                           fmt::format("address 0x{:X} (must be a multiple of 128 below 0x{:X})",
                                       address, flash.size()));
        }
        if (static_cast<int64_t>(address) <= last_address) {
          Deviate(fmt::format("block at 0x{:X} sent after 0x{:X} (out of order)", address,
                              last_address));
        }
        last_address = std::max<int64_t>(last_address, address);
        if (std::all_of(m.begin() + 5, m.begin() + 133, [](uint8_t x) { return x == 0xFF; })) {
          Deviate(
              fmt::format("block at 0x{:X} is all 0xFF and should have been left out", address));
        }
        for (int i = 0; i < 128; ++i) Program(address + i, m[5 + i]);
        Reply("prog", {0x06}, at, static_cast<int64_t>(opt.program_ms) * 1000);
        return;
      }
      case 0x4B:
      case 0x4D:
      case 0x4F:
      case 0x52:
        if (!in_phase(Phase::Selection)) {
          // Outside the selection wait these are no commands at all.
          Deviate(fmt::format("command {} before the end of programming", Hex(cmd)));
          Reply("unknown", {0x80, kErrUnknown}, at);
          return;
        }
        Check(m, sum, at);
        return;
      default:
        BootError("unknown", cmd, kErrUnknown, at, "unknown command");
        return;
    }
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
        for (uint8_t x : flash) total += x;
        std::vector<uint8_t> r{0x5B, 0x04};
        big(r, total);
        Reply("sum", framed(std::move(r)), at);
        return;
      }
      case 0x4D: {
        const bool blank =
            std::all_of(flash.begin(), flash.end(), [](uint8_t x) { return x == 0xFF; });
        Reply("blank", blank ? std::vector<uint8_t>{0x06} : std::vector<uint8_t>{0xCD, 0x52}, at);
        return;
      }
      case 0x4F:
        // Status and error as this model reports the selection wait: no error.
        Reply("state", framed({0x5F, 0x02, 0x00, 0x00}), at);
        return;
      default:
        break;
    }
    if (sum != 0) return BootError("read", 0x52, kErrChecksum, at, "bad checksum");
    if (m.size() != 12 || m[2] != 0x01) {
      return BootError("read", 0x52, kErrAddress, at, "memory read of an area other than user MAT");
    }
    const uint32_t address = static_cast<uint32_t>(m[3]) << 24 | m[4] << 16 | m[5] << 8 | m[6];
    const uint32_t size = static_cast<uint32_t>(m[7]) << 24 | m[8] << 16 | m[9] << 8 | m[10];
    if (address >= flash.size()) {
      return BootError("read", 0x52, kErrAddress, at,
                       fmt::format("memory read at 0x{:X}, past the user MAT", address));
    }
    if (size == 0 || size > flash.size() - address) {
      return BootError("read", 0x52, kErrSize, at,
                       fmt::format("memory read of {} bytes at 0x{:X}", size, address));
    }
    std::vector<uint8_t> r{0x52};
    big(r, size);
    r.insert(r.end(), flash.begin() + address, flash.begin() + address + size);
    Reply("read", framed(std::move(r)), at);
  }
};

Target::Target(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Target::~Target() = default;

void Target::SetLine(uint32_t baud, int data_bits, int parity, int stop_bits) {
  impl_->baud = baud;
  impl_->data_bits = data_bits;
  impl_->parity = parity;
  impl_->stop_bits = stop_bits;
}
void Target::Receive(uint8_t byte, int64_t at_us) { impl_->Receive(byte, at_us); }
void Target::Advance(int64_t now_us) {
  // Every timed action (erase, programming, delays) is placed on the output's
  // time line when it is decided, so nothing is left to do when time moves.
  (void)now_us;
}
std::deque<TimedByte>& Target::Output() { return impl_->out; }
bool Target::HungUp() const { return impl_->hung; }
int64_t Target::HangupAt() const { return impl_->hang_at; }
bool Target::Ended() const { return impl_->ended; }
bool Target::TakesCommandsAfterEnd() const { return !impl_->Older(); }
const std::vector<uint8_t>& Target::Flash() const { return impl_->flash; }
const std::vector<uint8_t>& Target::WriterImage() const { return impl_->writer; }
const std::vector<std::string>& Target::Deviations() const { return impl_->deviations; }
const std::vector<Target::Event>& Target::Transcript() const { return impl_->transcript; }
const Options& Target::options() const { return impl_->opt; }
void Target::SetPaced(bool paced) { impl_->paced = paced; }
uint32_t Target::MatchedRate() const { return impl_->matched; }
uint32_t Target::LineRate() const { return impl_->listening; }
int64_t Target::ProgrammedBytes() const { return impl_->programmed; }
const std::vector<uint32_t>& Target::AcceptedRates() const { return impl_->rates; }
bool Target::Overrun() const { return impl_->overrun; }

void Target::Reset() {
  Impl& d = *impl_;
  // Flash keeps its contents across power; fault counts, deviations and the
  // transcript go on, so a fault meant for the first try does not fire again.
  d.out.clear();
  // Its serial unit starts idle: nothing it was still to send (the erase's
  // acknowledgement, a reply held back) holds up the new boot mode's.
  d.out_free_us = 0;
  d.hung = false;
  d.ended = false;
  d.writer.clear();
  d.st = State::BootMatch;
  d.matched = 0;
  d.listening = 0;
  d.buf.clear();
  d.phase = Phase::Device;
  d.last_block = -1;
  d.last_address = -1;
  d.unit_rate = 0;
  d.sci_read_us = 0;
  d.sci_ready_us = 0;
  d.overrun = false;
}

std::vector<Target::Unfired> Target::UnfiredFaults() const {
  std::vector<Unfired> unfired;
  for (const Fault& f : impl_->opt.faults) {
    auto it = impl_->occurrences.find(f.step);
    const int came = it == impl_->occurrences.end() ? 0 : it->second;
    if (came <= f.k) unfired.push_back({&f, came});
  }
  return unfired;
}

}  // namespace kakikomi::sim
