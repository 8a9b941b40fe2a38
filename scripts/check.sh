#!/bin/bash
# Configures, builds and tests one preset; under win32 it keeps one Wine server alive for the run.
#   scripts/check.sh PRESET [--build-only | --test-only] [CTEST ARGUMENTS...]
# The arguments after the preset (and the step) go to CTest, as `make check` passes -LE slow.
set -euo pipefail
preset="$1"
shift
step=all
case "${1:-}" in
  --build-only) step=build; shift ;;
  --test-only) step=test; shift ;;
esac
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

if [ "$step" != test ]; then
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset"
  fi

  targets=()
  if [ "$preset" = linux64-tsan ]; then
    # Only the tests labelled "threads" run under ThreadSanitizer; build just those.
    targets=(--target foundation_threads_tests module_threads_tests host_threads_tests platform_tests florrim_platform_holder)
  fi
  if [ "$preset" = fuzz ]; then
    # Only the fuzz targets: the module library and the host program are not built with libFuzzer.
    targets=(--target florrim_fuzz_targets)
  fi
  cmake --build --preset "$preset" "${targets[@]}"
fi
[ "$step" = build ] && exit 0

if [ "$preset" = fuzz ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
if [ "$preset" = win32 ]; then
  export WINEPREFIX="$here/build/wineprefix"
  wineserver -p 2>/dev/null || true  # a server may already be up for this prefix
  trap 'wineserver -k || true' EXIT
  # The first Wine process of a server starts Wine's own services, which live
  # as long as the server and inherit that process's output. Start them here,
  # away from CTest's pipes, or CTest waits on them after the test has ended.
  scripts/wine-run cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
fi
# Each case is a test of its own; most of them wait on files and processes
# rather than compute, so as many run at once as there are cores.
ctest --preset "$preset" --no-tests=error -j "${FLORRIM_TEST_JOBS:-$(nproc)}" "$@"
if [ "$preset" = fuzz ]; then
  # The executions of each target, from libFuzzer's last line.
  for log in build/fuzz/fuzz/logs/*.log; do
    echo "fuzz $(basename "$log" .log): $(grep -h '^Done' "$log" || echo 'no summary')"
  done
fi
