#!/bin/bash
# make test: the format check, then every preset built and tested.
# The builds run one after another, each with every core; a preset's tests
# run while the next preset builds, since most of them wait on files and
# processes rather than compute. Each preset's tests write to
# build/logs/PRESET.log, shown in full in preset order once all are done.
# Every preset is tried even when an earlier one fails; the status says whether all passed.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
# The presets whose tests take longest build first.
presets=(fuzz win32 linux64 linux32 linux64-tsan)
mkdir -p build/logs
status=0

echo "=== format"
bash scripts/format-check.sh || { echo "=== format FAILED"; status=1; }

declare -A testers
for p in "${presets[@]}"; do
  echo "=== $p: building"
  if ! bash scripts/check.sh "$p" --build-only >"build/logs/$p-build.log" 2>&1; then
    cat "build/logs/$p-build.log"
    echo "=== $p FAILED (build)"
    status=1
    continue
  fi
  echo "=== $p: testing (build/logs/$p.log)"
  bash scripts/check.sh "$p" --test-only >"build/logs/$p.log" 2>&1 &
  testers[$p]=$!
done

for p in "${presets[@]}"; do
  [ -n "${testers[$p]:-}" ] || continue
  if wait "${testers[$p]}"; then result=passed; else result=FAILED; status=1; fi
  echo "=== $p"
  cat "build/logs/$p.log"
  echo "=== $p $result"
done

if [ $status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all builds passed"; fi
exit $status
