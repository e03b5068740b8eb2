// The 3069F's fast mode beside its floor and beside the standard dialogue:
// a dense 64 KB image at 20 MHz, written by kakikomi-cli against
// kakikomi-sim --line-time over a pseudo-terminal, with the CPU time the
// write used.
//
// Each mode's floor is the same write run in-process against the same
// simulated board in virtual time, where the clock moves only by the line
// time of every byte at the rate then in force, the board's erase and
// programming times and the pauses the dialogue itself prescribes (for fast
// mode only the 200 ms before the confirmation).
//
// usage: bench_flashwrite_fast [--erase-ms MS] [--program-ms MS] [--no-standard]
#include <fmt/core.h>

#include <cstdlib>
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

struct Board {
  int erase_ms = 2000;
  int program_ms = 5;
};

using bench::BenchRequest;
using bench::QuietOperator;
using bench::RealRun;
using bench::RealWrite;

void WriteImage(const fs::path& path) {
  std::vector<uint8_t> bytes;
  for (int a = 0; a < kImageBytes; ++a) {
    const auto b = static_cast<uint8_t>((a * 13 + a / 256) & 0xFF);
    bytes.push_back(b == 0xFF ? 0xFE : b);
  }
  std::ofstream(path) << test::SRecordFile({{0, bytes}}, '2');
}

struct FloorRun {
  double seconds = 0;
  bool ok = false;
  uint32_t rate = 0;
};

FloorRun Floor(bool fast, const Board& board, const fs::path& dir, const fs::path& image) {
  sim::Options o;
  o.chip = Chip::H8_3069F;
  o.erase_ms = board.erase_ms;
  o.program_ms = board.program_ms;
  VirtualClock clock;
  sim::SimPort port(o, clock, true);
  QuietOperator op;
  FlashWriter writer(port, clock);
  const WriteResult result = writer.Write(
      BenchRequest(Chip::H8_3069F, image.string(), dir.string(), 2000, {.fast = fast, .rate = 0}),
      op);
  return {clock.NowMicros() / 1e6, result.success, port.target().LineRate()};
}

RealRun Real(bool fast, const Board& board, const fs::path& dir, const fs::path& image) {
  const std::string link = (dir / "tty").string();
  return RealWrite(
      {KAKIKOMI_SIM, "--cpu", "3069F", "--link", link, "--line-time", "--erase-ms",
       std::to_string(board.erase_ms), "--program-ms", std::to_string(board.program_ms)},
      {KAKIKOMI_CLI, "write", "--dir", dir.string(), "--cpu", "3069F", "--clock", "20",
       fast ? "--fast" : "--no-fast", "--port", link, "--quiet", image.string()});
}

}  // namespace

int main(int argc, char** argv) {
  Board board;
  bool standard = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--erase-ms" || a == "--program-ms") && i + 1 < argc) {
      (a == "--erase-ms" ? board.erase_ms : board.program_ms) = std::atoi(argv[++i]);
    } else if (a == "--no-standard") {
      standard = false;
    } else {
      fmt::print(stderr, "usage: {} [--erase-ms MS] [--program-ms MS] [--no-standard]\n", argv[0]);
      return 64;
    }
  }
  const test::TempDir folder("bench");
  const fs::path dir = folder.path();
  const fs::path image = dir / "dense64k.mot";
  WriteImage(image);
  fmt::print(
      "image: {} bytes at 0 (512 blocks, none erased), H8/3069F at 20 MHz, matched at 19200 "
      "bit/s, erase {} ms, {} ms per block\n",
      kImageBytes, board.erase_ms, board.program_ms);
  fmt::print("{:<9} {:>7} {:>9} {:>9} {:>9} {:>10} {:>10} {:>5}\n", "mode", "rate", "wall s",
             "floor s", "over", "cpu user s", "cpu sys s", "exit");
  for (bool fast : {true, false}) {
    if (!fast && !standard) continue;
    const FloorRun floor = Floor(fast, board, dir, image);
    const RealRun r = Real(fast, board, dir, image);
    fmt::print("{:<9} {:>7} {:>9.3f} {:>9.3f} {:>8.1f}% {:>10.3f} {:>10.3f} {:>5}{}\n",
               fast ? "fast" : "standard", floor.rate, r.wall, floor.seconds,
               100.0 * (r.wall - floor.seconds) / floor.seconds, r.user, r.sys, r.status,
               floor.ok ? "" : "  (floor run failed)");
    std::fflush(stdout);
  }
  return 0;
}
