// The target model under a whole write's bytes: a full 512 KB of 3052F
// blocks (every byte echoed) and of 3069F programming messages.
#include <benchmark/benchmark.h>

#include "sim/sim.h"

namespace kakikomi::sim {
namespace {

// Taking now by reference lets the clock run on across calls; each byte arrives 521 later, as ten
// bits at 19200 bit/s take 10 / 19200 s = 520.8 µs.
void Feed(Target& t, int64_t& now, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) t.Receive(b, now += 521);
}

void BM_Write3052Full(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh target each pass, so building it is part of the measured time.
    Options o;
    o.chip = Chip::H8_3052F;
    Target t(o);
    t.SetLine(19200, 8, 0, 0);
    int64_t now = 0;
    Feed(t, now, {0x00, 0x55, 0x00, 0x01, 0x00, 'S', 20, 15, 98, 165, 0x02, 0x99, 'W'});
    for (int j = 0; j < 4096; ++j) {
      // The block number goes high byte first: block 4095 is sent as 0x0F 0xFF.
      Feed(t, now, {'Y', static_cast<uint8_t>(j >> 8), static_cast<uint8_t>(j)});
      for (int k = 0; k < 128; ++k) t.Receive(static_cast<uint8_t>(k), now += 521);
      Feed(t, now, {'E'});
      // Dropping the replies here keeps the echoes of 4096 blocks from piling up.
      t.Output().clear();
    }
    Feed(t, now, {'N'});
    benchmark::DoNotOptimize(t.Flash().data());
    if (!t.Ended()) state.SkipWithError("the write did not end");
  }
  // Counts flash bytes only, not the framing around them.
  state.SetBytesProcessed(state.iterations() * 512 * 1024);
}
BENCHMARK(BM_Write3052Full)->Unit(benchmark::kMillisecond);

void BM_Write3069Full(benchmark::State& state) {
  for (auto _ : state) {
    Options o;
    o.chip = Chip::H8_3069F;
    Target t(o);
    t.SetLine(19200, 8, 0, 0);
    int64_t now = 0;
    Feed(t, now, {0x00, 0x55, 0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A, 0x11, 0x01, 0x00, 0xEE});
    Feed(t, now, {0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2A, 0x06, 0x40, 0x43});
    for (uint32_t a = 0; a < 512 * 1024; a += 128) {
      uint8_t m[134] = {0x50, 0, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                        static_cast<uint8_t>(a)};
      uint8_t sum = 0;
      for (int i = 0; i < 133; ++i) {
        if (i >= 5) m[i] = static_cast<uint8_t>(i);
        sum = static_cast<uint8_t>(sum + m[i]);
      }
      // Makes all 134 bytes add up to 0 modulo 256: at address 0 the first 133 sum to 0x2290, so
      // the last is 0x70.
      m[133] = static_cast<uint8_t>(-sum);
      for (uint8_t b : m) t.Receive(b, now += 521);
      t.Output().clear();
    }
    // The same checksum worked by hand: 0x50 + 4 * 0xFF = 0x44C, and 0x4C + 0xB4 = 0x100.
    Feed(t, now, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4});
    if (!t.Ended()) state.SkipWithError("the write did not end");
  }
  state.SetBytesProcessed(state.iterations() * 512 * 1024);
}
BENCHMARK(BM_Write3069Full)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kakikomi::sim
