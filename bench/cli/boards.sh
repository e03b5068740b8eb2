#!/bin/sh
# Wall time of kakikomi-cli write on 1, 2, 4 and 8 simulated 3052F boards at
# once: one kakikomi-sim per port on a pseudo-terminal, at the line's real
# pace, the demo program written to each.
#   bench/cli/boards.sh [BUILD_FOLDER]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cli="$build/bin/kakikomi-cli"
sim="$build/bin/kakikomi-sim"
for p in "$cli" "$sim"; do
  [ -x "$p" ] || { echo "boards.sh: $p not built" >&2; exit 1; }
done
image="$root/tests/fixtures/h8prog/blink.mot"
work=$(mktemp -d)
sims=""
cleanup() {
  for pid in $sims; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/bin/sim-writers/"*.MOT "$work/"

echo "boards  wall seconds  exit status"
for n in 1 2 4 8; do
  sims=""
  ports=""
  i=0
  while [ $i -lt $n ]; do
    "$sim" --cpu 3052F --link "$work/tty$i" --line-time > "$work/sim$i.out" 2>&1 &
    sims="$sims $!"
    ports="$ports -p $work/tty$i"
    i=$((i + 1))
  done
  # Each simulator tells READY once its link is there.
  i=0
  while [ $i -lt $n ]; do
    tries=0
    until grep -q READY "$work/sim$i.out" 2>/dev/null; do
      tries=$((tries + 1))
      [ $tries -lt 200 ] || { echo "boards.sh: simulator $i not ready" >&2; exit 1; }
      sleep 0.05
    done
    i=$((i + 1))
  done
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  status=0
  "$cli" write --dir "$work" --cpu 3052F --quiet $ports "$image" > /dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  printf '%6d  %5d.%03d  %11d\n' "$n" $((ms / 1000)) $((ms % 1000)) "$status"
  for pid in $sims; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  sims=""
done
