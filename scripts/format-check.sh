#!/bin/bash
# Lists the C and C++ files that differ from .clang-format and fails if there is one.
#   scripts/format-check.sh            every tracked source of the tree
#   scripts/format-check.sh FILE...    just these
# make test runs it first: the tree was formatted once, and this keeps it so.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format}"
command -v "$format" >/dev/null || { echo "format-check: $format is not installed (apt-get install clang-format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.c' | grep -v '^tests/fuzz/corpus/')
fi
# Many files at once: one clang-format a file costs more in starting than in checking.
mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 sh -c '
  for f; do "$0" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$format" | sort)
differ=${#differing[@]}
[ $differ -eq 0 ] || printf '%s\n' "${differing[@]}"
if [ $differ -gt 0 ]; then
  echo "format-check: $differ of ${#files[@]} files differ from .clang-format (clang-format -i FILE)" >&2
  exit 1
fi
echo "format-check: ${#files[@]} files follow .clang-format"
