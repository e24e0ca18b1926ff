#!/usr/bin/env bash
# The print program draws cards, it never talks to a terminal: no code of the console may be linked
# into it. Fails when its symbols name any of the console's namespaces (or when it has no symbols
# of the program at all, so that a stripped binary cannot pass unseen).
set -euo pipefail
binary=$1
symbols=$(nm -C "$binary")
if ! grep -q 'velloran::print::' <<<"$symbols"; then
  echo "no velloran::print symbols in $binary: cannot tell what it links" >&2
  exit 1
fi
if console=$(grep 'velloran::console' <<<"$symbols"); then
  echo "$binary links console code:" >&2
  head -n 10 <<<"$console" >&2
  exit 1
fi
echo "$binary links no console code"
