#!/usr/bin/env bash
# The helper programs (velloran-print draws cards, velloran-cards lists, exports, imports and tidies
# them) never talk to a terminal: no code of the console may be linked into them. Usage:
# check-no-console-links.sh BINARY [NAMESPACE], NAMESPACE being the program's own
# (velloran::print by default). Fails when the binary's symbols name any of the console's namespaces, or when it has
# no symbols of its own namespace at all, so that a stripped binary cannot pass unseen.
set -euo pipefail
binary=$1
own=${2:-velloran::print}
symbols=$(nm -C "$binary")
if ! grep -q "$own::" <<<"$symbols"; then
  echo "no $own symbols in $binary: cannot tell what it links" >&2
  exit 1
fi
if console=$(grep 'velloran::console' <<<"$symbols"); then
  echo "$binary links console code:" >&2
  head -n 10 <<<"$console" >&2
  exit 1
fi
echo "$binary links no console code"
