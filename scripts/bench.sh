#!/usr/bin/env bash
# Runs every benchmark program, each printing its own figures, then one summary table of all
# of them: our figure, the peer's figure (dialog, or cat for the list), their ratio and the target.
set -uo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
export VELLORAN_BENCH_ROWS=$rows
status=0
for b in "${BUILD_DIR:-build/default}"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
  echo
done
echo "== Summary: every figure (ratio = ours / peer's; lower is better for bytes, time and memory)"
awk -F'\t' '
  { sub(/,.*/, "", $1)
    for (i = 1; i <= 8; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    split("benchmark|figure|unit|ours|peer|peer figure|ratio|target", head, "|")
    for (i = 1; i <= 8; i++) if (length(head[i]) > w[i]) w[i] = length(head[i])
    for (r = 0; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 8; i++) {
        v = (r == 0) ? head[i] : cell[r, i]
        if (i == 4 || i == 6 || i == 7) line = line sprintf("%*s  ", w[i], v)
        else line = line sprintf("%-*s  ", w[i], v)
      }
      sub(/ +$/, "", line); print line
    }
  }' "$rows"
exit $status
