#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer through
# CMake (-DKAKIKOMI_FUZZ=ON, in build-fuzz/) and runs each for SECONDS
# (default 60). Not part of the test suite.
#   tests/fuzz/run.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
secs="${1:-60}"
out="$root/build-fuzz"
. "$root/scripts/deps.sh"
kakikomi_install_deps clang
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKAKIKOMI_FUZZ=ON -DKAKIKOMI_GUI=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target srecord_fuzz ini_fuzz host_fuzz
bin="$out/bin"
seeds="$out/srecord_seeds"
mkdir -p "$seeds"
cp "$root"/tests/fixtures/srec/*.mot "$root"/sim/writers/*.MOT "$seeds"/
(cd "$out" && "$bin/srecord_fuzz" -max_total_time="$secs" -max_len=4096 "$seeds")
(cd "$out" && "$bin/ini_fuzz" -max_total_time="$secs" -max_len=512)
host_seeds="$out/host_seeds"
mkdir -p "$host_seeds"
(cd "$out" && KAKIKOMI_HOST_FUZZ_SEEDS="$host_seeds" "$bin/host_fuzz" -max_total_time="$secs" \
  -max_len=4096 -timeout=20 "$host_seeds")
