#!/bin/bash
# The opt-in listings' benchmark rows (TSV: workload, florrim_s, peer_name, peer_s, ratio, peak_MB) on the primary build.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
preset="${FLORRIM_BENCH_PRESET:-linux32}"
cd "$here"
if [ ! -f "build/$preset/build.ninja" ]; then cmake --preset "$preset" >&2; fi
cmake --build --preset "$preset" --target bench_features >&2
"build/$preset/bin/bench_features" "${FLORRIM_BENCH_REPEATS:-3}" "${FLORRIM_BENCH_ENTRIES:-100000}"
