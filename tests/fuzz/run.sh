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
cmake --build "$out" -j"$(nproc)" --target srecord_fuzz ini_fuzz host_fuzz \
  intel_hex_fuzz elf_fuzz coff_fuzz
bin="$out/bin"
seeds="$out/srecord_seeds"
mkdir -p "$seeds"
cp "$root"/tests/fixtures/srec/*.mot "$root"/sim/writers/*.MOT "$seeds"/
(cd "$out" && "$bin/srecord_fuzz" -max_total_time="$secs" -max_len=4096 "$seeds")
(cd "$out" && "$bin/ini_fuzz" -max_total_time="$secs" -max_len=512)
# The new readers, each from the tools' files of its format.
for format in intel_hex elf coff; do
  mkdir -p "$out/${format}_seeds"
done
cp "$root"/tests/fixtures/h8prog/blink.hex "$out/intel_hex_seeds/"
cp "$root"/tests/fixtures/h8prog/blink.coff "$root"/tests/fixtures/coff/sections.coff \
  "$out/coff_seeds/"
# No toolchain here links ELF for the H8: one PT_LOAD of 4 file bytes and
# 4 of .bss at 0x100, written byte by byte.
seed='\x7fELF\x01\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'      # ident: 32-bit, big-endian
seed+='\x00\x02\x00\x2e\x00\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x34'  # EXEC, H8, entry, phoff 52
seed+='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00'
seed+='\x00\x00\x00\x01\x00\x00\x00\x54\x00\x00\x01\x00\x00\x00\x01\x00'  # PT_LOAD at offset 84
seed+='\x00\x00\x00\x04\x00\x00\x00\x08\x00\x00\x00\x05\x00\x00\x00\x01'  # 4 file bytes, 8 in memory
seed+='\x7a\x07\x00\xff'
printf "$seed" > "$out/elf_seeds/one_segment.elf"
for format in intel_hex elf coff; do
  (cd "$out" && "$bin/${format}_fuzz" -max_total_time="$secs" -max_len=4096 "$out/${format}_seeds")
done
host_seeds="$out/host_seeds"
mkdir -p "$host_seeds"
(cd "$out" && KAKIKOMI_HOST_FUZZ_SEEDS="$host_seeds" "$bin/host_fuzz" -max_total_time="$secs" \
  -max_len=4096 -timeout=20 "$host_seeds")
