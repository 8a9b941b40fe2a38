#!/bin/bash
# make bench: builds linux32, runs every bench/*/bench.sh and prints one table,
# then the in-process bench_* programs, then the same table for win32 under Wine.
#
#   bench/run.sh [--no-wine]
# Ratios are florrim / peer in the same run; bench/README.md has the targets.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash bench/setup.sh

wine=1
[ "${1:-}" = --no-wine ] && wine=0

build() {
  [ -f "build/$1/build.ninja" ] || cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j8 --target all florrim_benchmarks >/dev/null
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/florrim-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

table() {  # HOST SMALL TITLE
  echo "== $3"
  {
    printf 'workload\tflorrim s\tpeer\tpeer s\tratio\tpeak MB\n'
    for script in bench/*/bench.sh; do
      local name
      name=$(basename "$(dirname "$script")")
      mkdir -p "$scratch/$name"
      # A bench that hangs (a server that never answers) is cut off, not waited for.
      FLORRIM_HOST="$1" BENCH_SMALL="$2" BENCH_SCRATCH="$scratch/$name" timeout 1800 bash "$script" ||
        printf '%s\tfailed\t-\t-\t-\t-\n' "$name"
      rm -rf "${scratch:?}/$name"
    done
  } | column -t -s $'\t'
  echo
}

build linux32
table "$here/build/linux32/bin/florrim-host" 0 "linux32 (whole programs, medians of hyperfine runs)"

echo "== linux32 in-process benchmarks"
for program in build/linux32/bin/bench_*; do
  echo "-- $(basename "$program")"
  (cd "$scratch" && "$here/$program") || echo "$(basename "$program") failed"
done
echo

if [ $wine -eq 1 ] && command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null; then
  build win32
  export WINEPREFIX="$here/build/wineprefix"
  wineserver -p 2>/dev/null || true
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
  scripts/wine-run cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
  table "$here/scripts/wine-run $here/build/win32/bin/florrim-host.exe" 1 \
    "win32 under Wine (smaller sizes; no targets: shows regressions; each run pays Wine's start-up)"
  echo "== win32 under Wine against linux32 on the same work (start-up off; targets in bench/README.md)"
  bash bench/wine/ratios.sh "$here/build/linux32/bin/florrim-host" \
    "$here/scripts/wine-run $here/build/win32/bin/florrim-host.exe" | column -t -s $'\t'
  echo
fi
