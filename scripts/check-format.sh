#!/usr/bin/env bash
# Checks that every C++ file of the tree (committed or new, build/ aside) is in clang-format's
# shape by the repository's .clang-format. Prints each file that is not, with clang-format's
# complaint, and exits 1 if there is any; `clang-format -i FILE` puts a file right.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h'; }
else
  list() { find . -path ./build -prune -o \( -name '*.cc' -o -name '*.h' \) -print0; }
fi
count=$(list | tr -cd '\0' | wc -c)
# A file deleted but not yet committed is still listed by git: only the files that exist.
if list | while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 -r -P "${JOBS:-$(nproc)}" -n 20 clang-format --dry-run -Werror; then
  echo "format: $count files in clang-format's shape"
else
  echo "format: files above are not in clang-format's shape (clang-format -i FILE)" >&2
  exit 1
fi
