// For a fixed image per chip: the wall time of a real-time write by
// kakikomi-cli against kakikomi-sim --line-time, the floor it cannot beat,
// and the CPU time the write used.
//
// The floor is the same write run in-process against the same simulated
// target in virtual time: there the clock moves only by the line time of
// each byte, the pauses and quiet times the dialogue prescribes, and the
// target's own delays, so its duration is what a host with no cost of its
// own would take.
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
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

constexpr int kEraseMs = 200;
constexpr int kImageBytes = 2048;

using bench::BenchRequest;
using bench::QuietOperator;
using bench::Spawn;

void WriteImage(const fs::path& path) {
  std::vector<uint8_t> bytes;
  for (int a = 0; a < kImageBytes; ++a) {
    const auto b = static_cast<uint8_t>((a * 13 + 5) & 0xFF);
    bytes.push_back(b == 0xFF ? 0xFE : b);
  }
  std::ofstream(path) << test::SRecordFile({{0, bytes}}, '1');
}

// Virtual-time duration of the write, in seconds, and whether it succeeded.
std::pair<double, bool> Floor(Chip chip, const fs::path& dir, const fs::path& image) {
  sim::Options o;
  o.chip = chip;
  o.erase_ms = kEraseMs;
  VirtualClock clock;
  sim::SimPort port(o, clock, true);
  QuietOperator op;
  FlashWriter writer(port, clock);
  const WriteResult result = writer.Write(BenchRequest(chip, image.string(), dir.string()), op);
  return {clock.NowMicros() / 1e6, result.success};
}

struct RealRun {
  double wall = 0, user = 0, sys = 0;
  int status = -1;
};

RealRun Real(const char* cpu, const fs::path& dir, const fs::path& image) {
  const std::string link = (dir / "tty").string();
  int p[2];
  if (pipe(p) != 0) return {};
  const pid_t sim = Spawn({KAKIKOMI_SIM, "--cpu", cpu, "--link", link, "--line-time", "--erase-ms",
                           std::to_string(kEraseMs)},
                          p[1]);
  close(p[1]);
  std::string line;
  char ch;
  while (read(p[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  RealRun r;
  if (line.rfind("READY", 0) != 0) {
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    return r;
  }
  const int devnull = open("/dev/null", O_WRONLY);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> args = {KAKIKOMI_CLI, "write",  "--dir", dir.string(), "--cpu",
                                   cpu,          "--port", link,    "--quiet"};
  // The 3069F is told its clock, the board's 20 MHz; the default 25 MHz
  // would fail its bit-rate confirmation.
  if (std::string(cpu) == "3069F") args.insert(args.end(), {"--clock", "20"});
  args.push_back(image.string());
  const pid_t cli = Spawn(args, devnull);
  int st = 0;
  rusage ru{};
  wait4(cli, &st, 0, &ru);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
  r.sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  close(devnull);
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  close(p[0]);
  return r;
}

}  // namespace

int main() {
  const test::TempDir folder("bench");
  const fs::path dir = folder.path();
  test::CopyStandInWriters(dir);
  const fs::path image = dir / "bench.mot";
  WriteImage(image);
  fmt::print("image: {} bytes at 0 (no 0xFF), target 20 MHz, 19200 bit/s, erase {} ms\n",
             kImageBytes, kEraseMs);
  fmt::print("{:<6} {:>9} {:>9} {:>9} {:>10} {:>10} {:>7}\n", "chip", "wall s", "floor s", "over s",
             "cpu user s", "cpu sys s", "exit");
  const struct {
    Chip chip;
    const char* cpu;
  } chips[] = {{Chip::H8_3048F, "3048F"},
               {Chip::H8_3052F, "3052F"},
               {Chip::H8_3067F, "3067F"},
               {Chip::H8_3069F, "3069F"}};
  for (const auto& c : chips) {
    const auto [floor, floor_ok] = Floor(c.chip, dir, image);
    const RealRun r = Real(c.cpu, dir, image);
    fmt::print("{:<6} {:>9.3f} {:>9.3f} {:>9.3f} {:>10.3f} {:>10.3f} {:>7}{}\n", c.cpu, r.wall,
               floor, r.wall - floor, r.user, r.sys, r.status,
               floor_ok ? "" : "  (floor run failed)");
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
