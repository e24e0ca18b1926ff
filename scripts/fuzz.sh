#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus.
#   fuzz.sh smoke   a short run of every target from its seeds alone, a few targets at a time
#                   (part of make test)
#   fuzz.sh long    a long run of every target at once (make fuzz), growing fuzz/out/<target>/corpus;
#                   FUZZ_SECONDS sets the time (default 300), FUZZ_WORKERS the processes per target
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: a target may change folder, and libFuzzer reads its corpus after the first run.
root=$PWD
mode=${1:-smoke}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzz targets skipped" >&2
  exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}" >/dev/null
mkdir -p fuzz/out

# Runs one target; its log goes to fuzz/out/<target>/last.log.
run_target() {
  local f=$1 name work seeds corpus log
  name=$(basename "$f")
  work="$root/fuzz/out/$name"
  mkdir -p "$work"
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  log="$work/last.log"
  rm -f "$work"/fuzz-*.log
  local args=(-print_final_stats=1 -artifact_prefix="$work/")
  if [ "$mode" = smoke ]; then
    # From the seeds alone, so the time does not grow with what long runs have found.
    corpus=$(mktemp -d)
    args+=(-runs=20000 -max_total_time=6)
  else
    corpus="$work/corpus"
    mkdir -p "$corpus"
    args+=(-max_total_time="${FUZZ_SECONDS:-300}")
    if [ "${FUZZ_WORKERS:-1}" -gt 1 ]; then
      args+=(-jobs="$FUZZ_WORKERS" -workers="$FUZZ_WORKERS")
    fi
  fi
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  # The terminfo reader starts from entries of the system's own database.
  if [ "$name" = terminfo_fuzz ]; then
    for t in xterm-256color xterm-kitty screen linux vt100 st-256color rxvt-unicode; do
      for d in /lib/terminfo /usr/share/terminfo; do
        [ -f "$d/${t:0:1}/$t" ] && cp -L "$d/${t:0:1}/$t" "$corpus/" && break
      done
    done
  fi
  local status=0
  (cd "$work" && "$f" "${args[@]}" "${dirs[@]}") >"$log" 2>&1 || status=$?
  [ "$mode" = smoke ] && rm -rf "$corpus"
  return $status
}

targets=()
for f in "$root"/build/fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] && targets+=("$f")
done

failed=0
if [ "$mode" = smoke ]; then
  # A few at a time, so that the stage takes about as long as it did with half as many targets.
  at_once=$(( ${JOBS:-$(nproc)} < 4 ? ${JOBS:-$(nproc)} : 4 ))
  pids=()
  for f in "${targets[@]}"; do
    if [ "${#pids[@]}" -ge "$at_once" ]; then
      wait -n || failed=1
      running=()
      for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running+=("$pid"); done
      pids=("${running[@]}")
    fi
    run_target "$f" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
else
  pids=()
  for f in "${targets[@]}"; do
    run_target "$f" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
fi

total=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  log="$root/fuzz/out/$name/last.log"
  # With workers, each one's log is fuzz-<n>.log beside the main one.
  runs=0
  for l in "$log" "$root/fuzz/out/$name"/fuzz-*.log; do
    [ -f "$l" ] || continue
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$l" | grep -o '[0-9]*$' | tail -1 || true)
    runs=$((runs + ${n:-0}))
  done
  if grep -q -e 'ERROR: libFuzzer' -e 'ERROR: AddressSanitizer' -e 'runtime error:' "$log" \
    "$root/fuzz/out/$name"/fuzz-*.log 2>/dev/null; then
    echo "fuzz: $name found a crash; see $log" >&2
    tail -40 "$log" >&2
    failed=1
  else
    echo "fuzz: $name $runs runs, no crash"
  fi
  total=$((total + runs))
done
echo "fuzz: $total runs in total"
exit $failed
