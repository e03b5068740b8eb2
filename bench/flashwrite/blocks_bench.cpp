// The H8/3052F's and H8/3067F's writes, standard and fast, behind a USB
// adapter's delay: a dense image written by kakikomi-cli against
// kakikomi-sim --line-time --usb-latency MS over a pseudo-terminal, at 0, 1,
// 2 and 16 ms, with the CPU time the write used.
//
// Each row's floor is the same write run in-process against the same
// simulated board in virtual time, where the clock moves only by the line
// time of every byte, the adapter's delay on the board's bytes, the
// writer's programming time and the pauses the dialogue prescribes.
//
// First, in virtual time, the fast write's share of the standard write's
// time for a 32 KB 3052F and a 16 KB 3067F image, behind 2 ms of adapter
// delay, the writer's slower echo loop (it waits for each echo to leave the
// line) and the board 1.5 % slow. --figures prints only these.
//
// usage: bench_flashwrite_blocks [--bytes N] [--latency MS[,MS...]] [--figures]
#include <fmt/core.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/flashwrite/quiet_operator.h"
#include "bench/flashwrite/spawn.h"
#include "flashwrite/flash_writer.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kakikomi;

using bench::BenchRequest;
using bench::QuietOperator;
using bench::RealRun;
using bench::RealWrite;

void WriteImage(const fs::path& path, int size) {
  std::vector<uint8_t> bytes;
  for (int a = 0; a < size; ++a) {
    const auto b = static_cast<uint8_t>((a * 13 + a / 256) & 0xFF);
    bytes.push_back(b == 0xFF ? 0xFE : b);
  }
  std::ofstream(path) << test::SRecordFile({{0, bytes}}, '2');
}

// Virtual-time duration of the write, in seconds, and whether it succeeded.
std::pair<double, bool> Floor(Chip chip, bool fast, double latency_ms, const fs::path& dir,
                              const fs::path& image, bool slow_tend_board = false) {
  sim::Options o;
  o.chip = chip;
  o.usb_latency_ms = latency_ms;
  if (slow_tend_board) {
    o.sci = true;
    o.sci_loop = sim::Options::SciLoop::Tend;
    o.rate_error_pct = 1.5;
  }
  VirtualClock clock;
  sim::SimPort port(o, clock, true);
  QuietOperator op;
  FlashWriter writer(port, clock);
  const WriteResult result = writer.Write(
      BenchRequest(chip, image.string(), dir.string(), 2500, {.fast = fast, .rate = 0}), op);
  return {clock.NowMicros() / 1e6, result.success};
}

RealRun Real(const char* cpu, bool fast, double latency_ms, const fs::path& dir,
             const fs::path& image) {
  const std::string link = (dir / "tty").string();
  return RealWrite({KAKIKOMI_SIM, "--cpu", cpu, "--link", link, "--line-time", "--usb-latency",
                    fmt::format("{}", latency_ms)},
                   {KAKIKOMI_CLI, "write", "--dir", dir.string(), "--cpu", cpu,
                    fast ? "--fast" : "--no-fast", "--port", link, "--quiet", image.string()});
}

}  // namespace

int main(int argc, char** argv) {
  int bytes = 8 * 1024;
  std::vector<double> latencies = {0, 1, 2, 16};
  bool figures_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--figures") {
      figures_only = true;
    } else if (a == "--bytes" && i + 1 < argc) {
      bytes = std::atoi(argv[++i]);
    } else if (a == "--latency" && i + 1 < argc) {
      latencies.clear();
      for (const char* s = argv[++i]; *s != '\0';) {
        char* end = nullptr;
        latencies.push_back(std::strtod(s, &end));
        s = *end == ',' ? end + 1 : end;
        if (end == s && *s != '\0') break;
      }
    } else {
      fmt::print(stderr, "usage: {} [--bytes N] [--latency MS[,MS...]] [--figures]\n", argv[0]);
      return 64;
    }
  }
  const test::TempDir folder("bench");
  const fs::path dir = folder.path();
  test::CopyStandInWriters(dir);
  fmt::print("virtual time, 2 ms adapter delay, the slower echo loop, the board 1.5 % slow\n");
  fmt::print("{:<6} {:>6} {:>11} {:>9} {:>7}\n", "chip", "bytes", "standard s", "fast s", "ratio");
  for (const auto& [chip, cpu, size] : {std::tuple{Chip::H8_3052F, "3052F", 32 * 1024},
                                        std::tuple{Chip::H8_3067F, "3067F", 16 * 1024}}) {
    const fs::path figures_image = dir / fmt::format("figures{}.mot", cpu);
    WriteImage(figures_image, size);
    const auto [standard, standard_ok] = Floor(chip, false, 2, dir, figures_image, true);
    const auto [fast, fast_ok] = Floor(chip, true, 2, dir, figures_image, true);
    fmt::print("{:<6} {:>6} {:>11.3f} {:>9.3f} {:>7.3f}{}\n", cpu, size, standard, fast,
               fast / standard, standard_ok && fast_ok ? "" : "  (a write failed)");
  }
  std::fflush(stdout);
  if (figures_only) return 0;
  const fs::path image = dir / "dense.mot";
  WriteImage(image, bytes);
  fmt::print(
      "image: {} bytes at 0, none erased; the board matched at 19200 bit/s, 5 ms per block\n",
      bytes);
  fmt::print("{:<6} {:<9} {:>6} {:>9} {:>9} {:>8} {:>10} {:>10} {:>5}\n", "chip", "mode", "usb ms",
             "wall s", "floor s", "over", "cpu user s", "cpu sys s", "exit");
  for (const auto& [chip, cpu] :
       {std::pair{Chip::H8_3052F, "3052F"}, std::pair{Chip::H8_3067F, "3067F"}}) {
    for (double latency : latencies) {
      for (bool fast : {false, true}) {
        const auto [floor, ok] = Floor(chip, fast, latency, dir, image);
        const RealRun r = Real(cpu, fast, latency, dir, image);
        fmt::print("{:<6} {:<9} {:>6} {:>9.3f} {:>9.3f} {:>7.1f}% {:>10.3f} {:>10.3f} {:>5}{}\n",
                   cpu, fast ? "fast" : "standard", latency, r.wall, floor,
                   100.0 * (r.wall - floor) / floor, r.user, r.sys, r.status,
                   ok ? "" : "  (floor run failed)");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
