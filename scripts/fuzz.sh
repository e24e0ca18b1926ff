#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus.
#   fuzz.sh smoke   a short run of every target (part of make test)
#   fuzz.sh long    a long run of every target (make fuzz); FUZZ_SECONDS sets the time per target
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzz targets skipped" >&2
  exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null
mkdir -p fuzz/out
total=0
for f in build/fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work="fuzz/out/$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/${name%_fuzz}"
  [ -d "$seeds" ] || seeds=""
  if [ "$mode" = smoke ]; then
    args=(-runs=20000 -max_total_time=20)
  else
    args=(-max_total_time="${FUZZ_SECONDS:-300}")
  fi
  log="$work/last.log"
  if ! "$f" "${args[@]}" -print_final_stats=1 -artifact_prefix="$work/" "$work" $seeds >"$log" 2>&1; then
    echo "fuzz: $name found a crash; see $log" >&2
    tail -40 "$log" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  total=$((total + runs))
  echo "fuzz: $name $runs runs, no crash"
done
echo "fuzz: $total runs in total"
