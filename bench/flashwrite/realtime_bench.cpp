// For a fixed image per chip: the wall time of a real-time write by
// kakikomi-cli against kakikomi-sim --line-time, the floor it cannot beat,
// and the CPU time the write used.
//
// The floor is the same write run in-process against the same simulated
// target in virtual time: there the clock moves only by the line time of
// each byte, the pauses and quiet times the dialogue prescribes, and the
// target's own delays, so its duration is what a host with no cost of its
// own would take.
//
// The CPU share is set beside that of a bare echo loop on a pseudo-terminal
// at the same rate: one byte written, then a blocking read of its echo,
// with no time-out, no stop and no compare. That is the least a dialogue
// that waits for each echo can cost on this machine, whatever its code:
// the kernel's side of a write and a wake-up per byte. A second loop waits
// as one that ends on the user's stop must: a ppoll on the line and the
// stop's event, then the read.
//
//   bench_flashwrite_realtime [rounds]   (each round: every chip, then the loop)
#include <fcntl.h>
#include <fmt/core.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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
using bench::RealRun;
using bench::RealWrite;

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

RealRun Real(const char* cpu, const fs::path& dir, const fs::path& image) {
  const std::string link = (dir / "tty").string();
  std::vector<std::string> cli = {KAKIKOMI_CLI, "write",  "--dir", dir.string(), "--cpu",
                                  cpu,          "--port", link,    "--quiet"};
  // The 3069F is told its clock, the board's 20 MHz; the default 25 MHz
  // would fail its bit-rate confirmation.
  if (std::string(cpu) == "3069F") cli.insert(cli.end(), {"--clock", "20"});
  cli.push_back(image.string());
  return RealWrite({KAKIKOMI_SIM, "--cpu", cpu, "--link", link, "--line-time", "--erase-ms",
                    std::to_string(kEraseMs)},
                   cli);
}

int64_t MonoMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// The scheduler's count of the time this thread ran, in seconds.
double ThreadRunSeconds() {
  std::ifstream f("/proc/thread-self/schedstat");
  unsigned long long ns = 0;
  f >> ns;
  return static_cast<double>(ns) / 1e9;
}

struct LoopRun {
  int bytes = 0;
  double wall = 0, cpu = 0;
};

// A far end that echoes each byte as a board at the line's rate does: the
// byte is in one line time after it was handed over (or after the one
// before it), the echo one line time later. With stoppable the host waits
// as a wait that must also end on a stop does: a ppoll on the line and an
// event, then a read.
LoopRun BareEchoLoop(int bytes, int64_t byte_us, bool stoppable) {
  int host = -1, board = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&host, &board, nullptr, &raw, nullptr) != 0) return {};
  const pid_t echo = fork();
  if (echo == 0) {
    close(host);
    int64_t in_at = 0;
    uint8_t b;
    while (read(board, &b, 1) == 1) {
      in_at = std::max(in_at, MonoMicros()) + byte_us;
      const int64_t out_at = in_at + byte_us;
      const timespec due{static_cast<time_t>(out_at / 1000000),
                         static_cast<long>(out_at % 1000000 * 1000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      if (write(board, &b, 1) != 1) break;
    }
    _exit(0);
  }
  close(board);
  const int stop = eventfd(0, EFD_CLOEXEC);
  if (stoppable) fcntl(host, F_SETFL, fcntl(host, F_GETFL) | O_NONBLOCK);
  auto echoed = [&](uint8_t* got) {
    if (!stoppable) return read(host, got, 1) == 1;
    for (;;) {
      pollfd p[2] = {{host, POLLIN, 0}, {stop, POLLIN, 0}};
      const timespec limit{1, 0};
      if (ppoll(p, 2, &limit, nullptr) <= 0) return false;
      const ssize_t n = read(host, got, 1);
      if (n == 1) return true;
      if (n == 0 || errno != EAGAIN) return false;
    }
  };
  LoopRun r;
  const double cpu0 = ThreadRunSeconds();
  const int64_t t0 = MonoMicros();
  for (int i = 0; i < bytes; ++i) {
    uint8_t b = static_cast<uint8_t>(i), got = 0;
    if (write(host, &b, 1) != 1 || !echoed(&got) || got != b) break;
    ++r.bytes;
  }
  r.wall = (MonoMicros() - t0) / 1e6;
  r.cpu = ThreadRunSeconds() - cpu0;
  close(host);
  close(stop);
  kill(echo, SIGTERM);
  waitpid(echo, nullptr, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const test::TempDir folder("bench");
  const fs::path dir = folder.path();
  test::CopyStandInWriters(dir);
  const fs::path image = dir / "bench.mot";
  WriteImage(image);
  fmt::print("image: {} bytes at 0 (no 0xFF), target 20 MHz, 19200 bit/s, erase {} ms\n",
             kImageBytes, kEraseMs);
  fmt::print("{:<6} {:>9} {:>9} {:>9} {:>10} {:>10} {:>6} {:>7} {:>8}\n", "chip", "wall s",
             "floor s", "over s", "cpu user s", "cpu sys s", "cpu %", "exit", "us/byte");
  const struct {
    Chip chip;
    const char* cpu;
  } chips[] = {{Chip::H8_3048F, "3048F"},
               {Chip::H8_3052F, "3052F"},
               {Chip::H8_3067F, "3067F"},
               {Chip::H8_3069F, "3069F"}};
  // 10 bits a byte at 19200 bit/s, the rate the writes run at.
  constexpr int64_t kByteMicros = 521;
  for (int round = 1; round <= rounds; ++round) {
    if (rounds > 1) fmt::print("round {}\n", round);
    for (const auto& c : chips) {
      const auto [floor, floor_ok] = Floor(c.chip, dir, image);
      const RealRun r = Real(c.cpu, dir, image);
      fmt::print("{:<6} {:>9.3f} {:>9.3f} {:>9.3f} {:>10.3f} {:>10.3f} {:>6.2f} {:>7} {:>8.1f}{}\n",
                 c.cpu, r.wall, floor, r.wall - floor, r.user, r.sys,
                 r.wall > 0 ? 100 * (r.user + r.sys) / r.wall : 0.0, r.status,
                 r.from_host > 0 ? 1e6 * (r.user + r.sys) / static_cast<double>(r.from_host) : 0.0,
                 floor_ok ? "" : "  (floor run failed)");
      std::fflush(stdout);
    }
    for (const bool stoppable : {false, true}) {
      const LoopRun loop = BareEchoLoop(kImageBytes, kByteMicros, stoppable);
      fmt::print(
          "bare echo loop, {}, {} bytes: wall {:.3f} s, cpu {:.3f} s, {:.2f} % of a core, {:.1f} "
          "us "
          "a byte\n",
          stoppable ? "ppoll with a stop, then read" : "blocking read", loop.bytes, loop.wall,
          loop.cpu, loop.wall > 0 ? 100 * loop.cpu / loop.wall : 0.0,
          loop.bytes > 0 ? 1e6 * loop.cpu / loop.bytes : 0.0);
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
