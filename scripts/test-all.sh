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
# The presets whose tests take longest build first, so that their tests run
# while the others build: linux32's (about two minutes with 15 cores, most of
# it waiting on servers and file systems), then win32's, linux64's, the
# fuzzing's 30 seconds a target, and ThreadSanitizer's few seconds last.
presets=(linux32 win32 linux64 fuzz linux64-tsan)
mkdir -p build/logs
status=0

echo "=== format"
formatted=yes
bash scripts/format-check.sh || { echo "=== format FAILED"; status=1; formatted=no; }

declare -A testers results
# Configuring is mostly one process waiting on others: all presets at once, before the builds.
configurers=()
for p in "${presets[@]}"; do
  [ -f "build/$p/build.ninja" ] && continue
  cmake --preset "$p" >"build/logs/$p-configure.log" 2>&1 &
  configurers+=($!)
done
for pid in "${configurers[@]}"; do wait "$pid" || true; done  # a preset that failed is reported by its build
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
  results[$p]=$result
  echo "=== $p"
  cat "build/logs/$p.log"
  echo "=== $p $result"
done

# What failed, again at the very end, where a CI log shown by its tail still has it.
[ $formatted = yes ] || echo "make test: the format check failed"
for p in "${presets[@]}"; do
  log="build/logs/$p.log"
  [ -n "${testers[$p]:-}" ] || { echo "make test: $p did not build (build/logs/$p-build.log)"; continue; }
  [ "${results[$p]}" = FAILED ] || continue
  echo "make test: $p failed (build/logs/$p.log):"
  sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" | sed '1d;$d'
  echo "make test: the first failures it printed:"
  grep -A6 -E ': Failure$|^florrim-host: ' "$log" | head -40
done
if [ $status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all builds passed"; fi
exit $status
