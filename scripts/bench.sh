#!/usr/bin/env bash
# Runs every benchmark program and prints its figures.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for b in build/default/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
