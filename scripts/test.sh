#!/usr/bin/env bash
# The test stages of make check and make test. Each stage's whole output goes to
# build/logs/STAGE.log; the screen gets one line per stage as it ends, then a summary: every stage
# passed or failed, the tests that were skipped with their reasons, what failed, and last a line
# "N passed, N failed" (stages). Exits non-zero when any stage failed or could not run.
#   scripts/test.sh check    build, unit, format, tidy, layers; installs nothing (make check)
#   scripts/test.sh all      installs what is missing, then check, e2e, asan, fuzz, deb, install,
#                            compat
#   scripts/test.sh STAGE... only those stages (for example: scripts/test.sh asan)
# JOBS sets the compile jobs and the tests run at once (default: every core).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
logs=build/logs
mkdir -p "$logs"

check_stages=(build unit format tidy layers)
case "${1:-check}" in
  check) title="make check"; deps=(--no-install check); stages=("${check_stages[@]}") ;;
  all) title="make test"; deps=(test compat); bench=(-DVELLORAN_BENCH=ON)
       stages=("${check_stages[@]}" e2e asan fuzz deb install compat) ;;
  *) title="scripts/test.sh $*"; deps=(--no-install check); stages=("$@") ;;
esac
bench=("${bench[@]+"${bench[@]}"}")

# The Debian packages first, every missing one named in one round; nothing runs without them.
if ! scripts/install-deps.sh "${deps[@]}"; then
  echo "$title: FAILED: packages missing"
  echo "0 passed, 1 failed"
  exit 1
fi

# A ctest run whose JUnit file the summary reads.
run_ctest() {
  local dir=$1 name=$2
  shift 2
  rm -f "$root/$logs/$name.xml"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --output-junit "$root/$logs/$name.xml" "$@"
}

# The stages: each runs with its output in its log.
stage_build() {
  cmake --preset default "${bench[@]+"${bench[@]}"}" && cmake --build --preset default -j"$jobs"
}
stage_unit() { run_ctest build/default unit -LE e2e; }
stage_format() { scripts/check-format.sh; }
stage_tidy() { scripts/tidy.py build/default -j "$jobs"; }
stage_layers() { python3 scripts/check_layers.py .; }
stage_e2e() { run_ctest build/default e2e -L e2e; }
stage_asan() {
  cmake --preset asan && cmake --build --preset asan -j"$jobs" && run_ctest build/asan asan
}
stage_fuzz() { scripts/fuzz.sh smoke; }
# The package built as make deb builds it, then checked by lintian.
stage_deb() {
  if command -v dpkg-deb >/dev/null && command -v lintian >/dev/null; then
    make --no-print-directory deb && scripts/check-deb.sh
  else
    echo "deb: dpkg-deb or lintian not found, package check skipped"
  fi
}
# make install under a PREFIX in build/, the installed program run from another folder.
stage_install() { scripts/check-install.sh; }
stage_compat() { scripts/compat.sh build/default/app/velloran; }

# What a stage needs built before it can say anything: a failed build would leave the old
# binaries behind, and their tests would pass for code that does not compile.
needs_build() { [[ " unit tidy e2e compat " == *" $1 "* ]]; }

# One line on the stage for the summary: test counts, or the last line of its log.
note_of() {
  local name=$1 log=$logs/$1.log
  if [ -f "$logs/$name.xml" ]; then
    scripts/ctest_report.py counts "$logs/$name.xml"
  elif [ "$name" != build ]; then
    grep -v '^\s*$' "$log" | tail -n 1 | cut -c1-80
  fi
}

results=()
passed=0
failed=0
build_failed=0
for name in "${stages[@]}"; do
  if ! declare -F "stage_$name" >/dev/null; then
    echo "scripts/test.sh: no stage '$name' (${check_stages[*]} e2e asan fuzz deb install compat)" >&2
    exit 2
  fi
  log=$logs/$name.log
  if [ $build_failed -eq 1 ] && needs_build "$name"; then
    echo "not run: the build failed" >"$log"
    results+=("NOT RUN|$name|-|the build failed")
    printf '%-7s %-7s the build failed\n' "NOT RUN" "$name"
    continue
  fi
  start=$SECONDS
  "stage_$name" >"$log" 2>&1
  status=$?
  seconds=$((SECONDS - start))s
  verdict=PASS
  if [ $status -ne 0 ]; then
    verdict=FAIL
    [ "$name" = build ] && build_failed=1
  fi
  note=$(note_of "$name")
  results+=("$verdict|$name|$seconds|$note")
  printf '%-7s %-7s %5s  %s\n' "$verdict" "$name" "$seconds" "$note"
done

echo
echo "== $title: summary (each stage's full output in $logs/STAGE.log)"
for r in "${results[@]}"; do
  IFS='|' read -r verdict name seconds note <<<"$r"
  printf '  %-7s %-7s %5s  %s\n' "$verdict" "$name" "$seconds" "$note"
  case "$verdict" in PASS) passed=$((passed + 1)) ;; FAIL) failed=$((failed + 1)) ;; esac
done
skipped_any=0
for r in "${results[@]}"; do
  IFS='|' read -r verdict name _ _ <<<"$r"
  [ -f "$logs/$name.xml" ] || continue
  while IFS= read -r line; do
    [ $skipped_any -eq 0 ] && echo "Skipped tests:"
    skipped_any=1
    echo "  $name: $line"
  done < <(scripts/ctest_report.py skipped "$logs/$name.xml")
done
not_run=0
for r in "${results[@]}"; do
  IFS='|' read -r verdict name _ _ <<<"$r"
  case "$verdict" in
    FAIL)
      echo "Failed: $name (log: $logs/$name.log)"
      if [ -f "$logs/$name.xml" ] && [ -n "$(scripts/ctest_report.py failed "$logs/$name.xml")" ]
      then
        scripts/ctest_report.py failed "$logs/$name.xml" | head -n 20 | sed 's/^/  /'
      elif grep -q -E ': (fatal )?error:|undefined reference|CMake Error' "$logs/$name.log"; then
        # A build: its first errors, not the last lines of the jobs that ran on beside it.
        grep -E -A3 ': (fatal )?error:|undefined reference|CMake Error' "$logs/$name.log" |
          head -n 20 | sed 's/^/  /'
      else
        grep -v '^\s*$' "$logs/$name.log" | tail -n 15 | sed 's/^/  /'
      fi ;;
    "NOT RUN") not_run=$((not_run + 1)) ;;
  esac
done
if [ $failed -eq 0 ] && [ $not_run -eq 0 ]; then
  echo "$title: PASSED"
else
  echo "$title: FAILED"
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $not_run -eq 0 ]
