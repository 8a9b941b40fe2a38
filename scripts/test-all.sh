#!/bin/bash
# make test: the format check, then every preset built and tested.
# The presets are configured at once (each configure runs on one core), then
# built in two streams, each build with every core; a preset's tests run
# while the next one builds, since most of them wait on files and processes
# rather than compute. Each preset's build and tests write to
# build/logs/PRESET-build.log and build/logs/PRESET.log, shown in preset
# order once all are done. Every preset is tried even when another fails;
# the status says whether all passed.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
# Two streams of about the same length, the longest tests first in each.
streams=("win32 linux32" "fuzz linux64 linux64-tsan")
presets=(fuzz win32 linux64 linux32 linux64-tsan)
mkdir -p build/logs
rm -f build/logs/*.status
status=0

echo "=== format"
bash scripts/format-check.sh || { echo "=== format FAILED"; status=1; }

for p in "${presets[@]}"; do
  if [ ! -f "build/$p/build.ninja" ]; then
    cmake --preset "$p" >"build/logs/$p-configure.log" 2>&1 &
  fi
done
wait

# Builds the stream's presets in turn; starts each one's tests once it is built.
run_stream() {
  local testers=() p
  for p in "$@"; do
    echo "=== $p: building"
    if ! bash scripts/check.sh "$p" --build-only >"build/logs/$p-build.log" 2>&1; then
      echo build >"build/logs/$p.status"
      continue
    fi
    echo "=== $p: testing (build/logs/$p.log)"
    { bash scripts/check.sh "$p" --test-only >"build/logs/$p.log" 2>&1 && echo passed || echo tests; } \
      >"build/logs/$p.status" &
    testers+=($!)
  done
  [ ${#testers[@]} -eq 0 ] || wait "${testers[@]}"
}

for stream in "${streams[@]}"; do
  # shellcheck disable=SC2086 # the stream is a list of preset names
  run_stream $stream &
done
wait

for p in "${presets[@]}"; do
  result="$(cat "build/logs/$p.status" 2>/dev/null || echo build)"
  echo "=== $p"
  if [ "$result" = build ]; then
    cat "build/logs/$p-configure.log" "build/logs/$p-build.log" 2>/dev/null
    echo "=== $p FAILED (build)"
    status=1
    continue
  fi
  cat "build/logs/$p.log"
  if [ "$result" = passed ]; then echo "=== $p passed"; else echo "=== $p FAILED"; status=1; fi
done

if [ $status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all builds passed"; fi
exit $status
