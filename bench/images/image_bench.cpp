// Loading a whole 512 KB flash image from an S-record file, and the same
// image from Intel HEX by content. The files are made by run.sh and named by
// KAKIKOMI_BENCH_FILE and KAKIKOMI_BENCH_HEX (the Intel HEX one optional).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "images/image.h"

namespace {

std::string BenchFile() {
  const char* f = std::getenv("KAKIKOMI_BENCH_FILE");
  return f ? f : "";
}

void BM_SetRomImage(benchmark::State& state) {
  const std::string file = BenchFile();
  kakikomi::ImageState image;
  int64_t bytes = 0;
  for (auto _ : state) {
    kakikomi::LoadResult r = kakikomi::SetRomImage(image, file);
    if (!r.ok) {
      state.SkipWithError(("load failed: " + r.reason).c_str());
      return;
    }
    bytes = image.FileLength;
    benchmark::DoNotOptimize(r.length);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SetRomImage)->Unit(benchmark::kMillisecond);

void BM_LoadRomImageIntelHex(benchmark::State& state) {
  const char* f = std::getenv("KAKIKOMI_BENCH_HEX");
  if (!f) {
    state.SkipWithError("KAKIKOMI_BENCH_HEX names no Intel HEX file");
    return;
  }
  kakikomi::ImageState image;
  int64_t bytes = 0;
  for (auto _ : state) {
    kakikomi::LoadResult r = kakikomi::LoadRomImage(image, f);
    if (!r.ok) {
      state.SkipWithError(("load failed: " + r.reason).c_str());
      return;
    }
    bytes = image.FileLength;
    benchmark::DoNotOptimize(r.length);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LoadRomImageIntelHex)->Unit(benchmark::kMillisecond);

void BM_UsedLength(benchmark::State& state) {
  kakikomi::ImageState image;
  image.ImageBuffer[0] = 0;  // the scan has to come all the way down
  for (auto _ : state) {
    benchmark::DoNotOptimize(kakikomi::UsedLength(image, kakikomi::kFlashRange));
  }
}
BENCHMARK(BM_UsedLength)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (BenchFile().empty()) {
    std::fputs(
        "image_bench: set KAKIKOMI_BENCH_FILE to an S-record file (bench/images/run.sh "
        "makes one)\n",
        stderr);
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak resident memory: %ld KB\n", ru.ru_maxrss);
  return 0;
}
