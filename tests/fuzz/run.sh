#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer and runs
# each for SECONDS (default 60). Not part of the test suite.
#   tests/fuzz/run.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
secs="${1:-60}"
out="$root/build-fuzz"
mkdir -p "$out"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root"
clang++ $flags "$root/tests/fuzz/srecord_fuzz.cpp" "$root/images/srecord.cpp" -lfmt -o "$out/srecord_fuzz"
clang++ $flags "$root/tests/fuzz/ini_fuzz.cpp" "$root/settings/settings.cpp" -o "$out/ini_fuzz"
clang++ $flags -DKAKIKOMI_SIM_WRITERS_DIR="\"$root/sim/writers\"" "$root/tests/fuzz/host_fuzz.cpp" \
  "$root"/flashwrite/{flash_writer,chips}.cpp "$root"/serial/{clock,operator,serial_link,scripted_port}.cpp \
  "$root/settings/settings.cpp" "$root/images/srecord.cpp" "$root"/sim/{target,sim_port}.cpp -lfmt \
  -o "$out/host_fuzz"
seeds="$out/srecord_seeds"
mkdir -p "$seeds"
cp "$root"/tests/fixtures/srec/*.mot "$root"/sim/writers/*.MOT "$seeds"/
(cd "$out" && ./srecord_fuzz -max_total_time="$secs" -max_len=4096 "$seeds")
(cd "$out" && ./ini_fuzz -max_total_time="$secs" -max_len=512)
host_seeds="$out/host_seeds"
mkdir -p "$host_seeds"
(cd "$out" && KAKIKOMI_HOST_FUZZ_SEEDS="$host_seeds" ./host_fuzz -max_total_time="$secs" \
  -max_len=4096 -timeout=20 "$host_seeds")
