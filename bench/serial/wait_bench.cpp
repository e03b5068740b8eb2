// How much of a core the link's waits use, and how soon they see a byte,
// against a pseudo-terminal. Prints figures; asserts nothing.
//
//   wait_bench [rounds]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "serial/posix_port.h"
#include "serial/scripted_port.h"
#include "serial/serial_link.h"

using namespace kakikomi;
using Steady = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The scheduler's own count of the time this thread ran, in nanoseconds
// resolution; getrusage is sampled at timer ticks and over-charges a thread
// that wakes briefly on each tick.
double RunSeconds() {
  std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (!f) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return static_cast<double>(ns) / 1e9;
}

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

void Load(const char* what, const std::function<void()>& wait) {
  const double cpu0 = CpuSeconds();
  const double run0 = RunSeconds();
  const auto t0 = Steady::now();
  wait();
  const double wall = Seconds(Steady::now() - t0);
  const double cpu = CpuSeconds() - cpu0;
  const double run = RunSeconds() - run0;
  std::printf("%-42s wall %5.3f s  getrusage %5.2f %%  schedstat %5.2f %% of a core\n", what, wall,
              100.0 * cpu / wall, 100.0 * run / wall);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  const std::string device = ptsname(master);

  PosixPort port;
  MonotonicClock clock;
  ScriptedOperator op;
  LineRequest line;
  line.device_override = device;
  line.com.BaudIndex = 5;  // 19200
  SerialLink link(port, clock, op, line);
  std::array<uint8_t, kTransferBufferSize> buffer{};
  if (link.OpenComPort() != -1) {
    std::fprintf(stderr, "open %s: %s\n", device.c_str(), link.LastOpenError().c_str());
    return 1;
  }

  std::atomic<int64_t> written_ns{0};
  std::atomic<bool> stop{false};
  std::printf("CPU time while waiting:\n");
  // What waking once a millisecond costs on this machine, whatever waits.
  Load("floor: 2000 x sleep 1 ms, nothing else", [] {
    for (int i = 0; i < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  Load("WaitForInput(2000), nothing waiting", [&] { link.WaitForInput(2000); });
  link.SetPollMicros(2000);
  Load("  the same, polls 2 ms apart", [&] { link.WaitForInput(2000); });
  link.SetPollMicros(1000);
  const uint8_t one = 0x42;
  if (write(master, &one, 1) != 1) return 1;
  Load("WaitForInput(2000, count 2), one waiting", [&] { link.WaitForInput(2000, 2); });
  Load("ReceiveExact(buffer, 2), one waiting", [&] { link.ReceiveExact(buffer, 2); });
  Load("WaitMs(2000)", [&] { link.WaitMs(2000); });
  Load("WaitMs(1000)", [&] { link.WaitMs(1000); });

  // Latency of the pseudo-terminal itself: a blocking poll on the device,
  // no link in between.
  std::vector<double> kernel_us;
  for (int i = 0; i < rounds; ++i) {
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(5000));
      written_ns = Steady::now().time_since_epoch().count();
      if (write(master, &one, 1) != 1) stop = true;
    });
    pollfd p{link.Handle(), POLLIN, 0};
    poll(&p, 1, 1500);
    const int64_t seen_ns = Steady::now().time_since_epoch().count();
    other.join();
    kernel_us.push_back(static_cast<double>(seen_ns - written_ns) / 1000.0);
    link.ReceiveExact(buffer, 1);
  }

  // Latency: the other end writes a byte at a random moment; the wait
  // returns. Time from that write to the return.
  std::vector<double> latency_us;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pause_us(2000, 20000);
  for (int i = 0; i < rounds; ++i) {
    const int pause = pause_us(rng);
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(pause));
      written_ns = Steady::now().time_since_epoch().count();
      if (write(master, &one, 1) != 1) stop = true;
    });
    const bool in_time = link.WaitForInput(1500);
    const int64_t seen_ns = Steady::now().time_since_epoch().count();
    other.join();
    if (!in_time || stop) {
      std::fprintf(stderr, "round %d: the byte was not seen\n", i);
      return 1;
    }
    latency_us.push_back(static_cast<double>(seen_ns - written_ns) / 1000.0);
    link.ReceiveExact(buffer, 1);
  }
  auto show = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
      return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    const auto within = std::count_if(v.begin(), v.end(), [](double us) { return us < 2000; });
    std::printf("%-40s min %5.0f  median %5.0f  p99 %5.0f  max %5.0f us  (%zd of %zu under 2 ms)\n",
                what, v.front(), at(0.5), at(0.99), v.back(), within, v.size());
  };
  std::printf("\nLatency from the other end's write until the byte is seen, %d rounds:\n", rounds);
  show("poll() on the device alone", kernel_us);
  show("WaitForInput(1500)", latency_us);

  link.CloseComPort(link.Handle());
  close(master);
  return 0;
}
