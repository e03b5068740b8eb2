// What the check after a 3069F write adds: a dense 64 KB image written with
// no check, with the boot program's sum and with the read-back, in the
// standard dialogue at 19200 bit/s and in fast mode at 57600 (20 MHz) and
// 115200 bit/s (18.43 MHz).
//
// The floor is each write in-process against the simulated board in virtual
// time: the line time of every byte at the rate in force, the board's erase
// and programming times and the dialogue's own pauses. The simulated board
// answers a check as soon as its bytes are on the line; a real boot program
// also takes the time to sum 512 KB, which is not modelled. With --real the
// fast writes also run through kakikomi-cli against kakikomi-sim --line-time
// over a pseudo-terminal, in wall time; --real-standard runs the standard
// ones so too (about ten minutes more).
//
// usage: bench_flashwrite_verify [--real | --real-standard]
#include <fmt/core.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/flashwrite/quiet_operator.h"
#include "bench/flashwrite/spawn.h"
#include "flashwrite/flash_writer.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kakikomi;

constexpr int kImageBytes = 64 * 1024;

using bench::BenchRequest;
using bench::QuietOperator;

void WriteImage(const fs::path& path) {
  std::vector<uint8_t> bytes;
  for (int a = 0; a < kImageBytes; ++a) {
    const auto b = static_cast<uint8_t>((a * 13 + a / 256) & 0xFF);
    bytes.push_back(b == 0xFF ? 0xFE : b);
  }
  std::ofstream(path) << test::SRecordFile({{0, bytes}}, '2');
}

const char* Name(Verify v) {
  return v == Verify::None ? "none" : v == Verify::Sum ? "sum" : "read";
}

struct Mode {
  bool fast;
  int32_t clock;  // hundredths of a MHz
};

struct FloorRun {
  double seconds = 0;
  uint8_t code = 0;
  uint32_t rate = 0;
};

FloorRun Floor(const Mode& mode, Verify verify, const fs::path& dir, const fs::path& image) {
  sim::Options o;
  o.chip = Chip::H8_3069F;
  o.clock_mhz = mode.clock / 100.0;
  VirtualClock clock;
  sim::SimPort port(o, clock, true);
  QuietOperator op;
  FlashWriter writer(port, clock);
  const WriteResult result =
      writer.Write(BenchRequest(Chip::H8_3069F, image.string(), dir.string(), mode.clock,
                                {.fast = mode.fast, .rate = 0, .verify = verify}),
                   op);
  return {clock.NowMicros() / 1e6, result.code, port.target().LineRate()};
}

// Wall seconds of kakikomi-cli's write, or a negative number when it failed.
double Real(const Mode& mode, Verify verify, const fs::path& dir, const fs::path& image) {
  const std::string link = (dir / "tty").string();
  const std::string mhz = fmt::format("{}", mode.clock / 100.0);
  const bench::RealRun r = bench::RealWrite(
      {KAKIKOMI_SIM, "--cpu", "3069F", "--link", link, "--line-time", "--clock", mhz},
      {KAKIKOMI_CLI, "write", "--dir", dir.string(), "--cpu", "3069F", "--clock", mhz,
       mode.fast ? "--fast" : "--no-fast", "--verify", Name(verify), "--port", link, "--quiet",
       image.string()});
  return r.status == 0 ? r.wall : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool real = false, real_standard = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--real") == 0) {
      real = true;
    } else if (std::strcmp(argv[i], "--real-standard") == 0) {
      real = real_standard = true;
    } else {
      fmt::print(stderr, "usage: {} [--real | --real-standard]\n", argv[0]);
      return 64;
    }
  }
  const test::TempDir folder("bench");
  const fs::path dir = folder.path();
  const fs::path image = dir / "dense64k.mot";
  WriteImage(image);
  fmt::print("image: {} bytes at 0 (512 blocks, none erased); erase 2000 ms, 5 ms per block\n",
             kImageBytes);
  fmt::print("{:<9} {:>6} {:>7} {:>6} {:>10} {:>9} {:>8} {:>10}\n", "dialogue", "MHz", "rate",
             "check", "floor s", "added s", "added", "wall s");
  const Mode modes[] = {{false, 2000}, {true, 2000}, {true, 1843}};
  for (const Mode& mode : modes) {
    double none = 0;
    for (Verify verify : {Verify::None, Verify::Sum, Verify::Read}) {
      const FloorRun f = Floor(mode, verify, dir, image);
      if (verify == Verify::None) none = f.seconds;
      std::string wall = "-";
      if (real && (mode.fast || real_standard)) {
        const double w = Real(mode, verify, dir, image);
        wall = w < 0 ? "failed" : fmt::format("{:.3f}", w);
      }
      fmt::print("{:<9} {:>6.2f} {:>7} {:>6} {:>10.3f} {:>9.3f} {:>7.1f}% {:>10}{}\n",
                 mode.fast ? "fast" : "standard", mode.clock / 100.0, f.rate, Name(verify),
                 f.seconds, f.seconds - none, 100.0 * (f.seconds - none) / none, wall,
                 f.code == 20 ? "" : fmt::format("  (outcome {})", f.code));
      std::fflush(stdout);
    }
  }
  return 0;
}
