#!/bin/sh
# Loads a 512 KB image from an S-record file of about 1.4 MB with our loader
# (and from the same image as Intel HEX),
# and times srec_cat converting the same file to binary as the reference.
#   bench/images/run.sh [BUILD_FOLDER]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
bench="$build/bin/image_bench"
[ -x "$bench" ] || { echo "run.sh: $bench not built (needs libbenchmark-dev)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 512 KB of data, 16 bytes a record, S2 records with an S8 end record.
srec_cat -generate 0 0x80000 -repeat-string "kakikomi benchmark data: H8/300H flash image. " \
  -o "$work/image.mot" -address-length=3 -obs=16 -execution-start-address=0
echo "file: $(wc -c < "$work/image.mot") bytes, $(wc -l < "$work/image.mot") lines"
# The same image as Intel HEX, 16 bytes a record, extended linear addresses.
srec_cat "$work/image.mot" -o "$work/image.hex" -intel -obs=16
echo "Intel HEX: $(wc -c < "$work/image.hex") bytes, $(wc -l < "$work/image.hex") lines"

KAKIKOMI_BENCH_FILE="$work/image.mot" KAKIKOMI_BENCH_HEX="$work/image.hex" "$bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true

runs=10
start=$(date +%s%N)
i=0
while [ $i -lt $runs ]; do
  srec_cat "$work/image.mot" -o "$work/out.bin" -binary
  i=$((i + 1))
done
end=$(date +%s%N)
echo "srec_cat FILE -o OUT -binary: $(( (end - start) / runs / 1000000 )) ms a run (mean of $runs)"

# The same conversion through our own program, start-up included like srec_cat's.
cli="$build/bin/kakikomi-cli"
if [ -x "$cli" ]; then
  start=$(date +%s%N)
  i=0
  while [ $i -lt $runs ]; do
    "$cli" --dir "$work" image --cpu 3052F "$work/image.mot" --out "$work/ours.bin" >/dev/null
    i=$((i + 1))
  done
  end=$(date +%s%N)
  echo "kakikomi-cli image FILE --out OUT: $(( (end - start) / runs / 1000000 )) ms a run (mean of $runs)"
  cmp "$work/out.bin" "$work/ours.bin" && echo "the two binaries are equal"
fi
