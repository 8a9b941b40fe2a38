# Shared by the bench/*/bench.sh scripts: whole-program timings and the row format.
#
# Each bench.sh is run by bench/run.sh with:
#   FLORRIM_HOST     the florrim-host command (may be "scripts/wine-run .../florrim-host.exe")
#   BENCH_SCRATCH    an empty folder of its own for fixtures
#   BENCH_SMALL      1 for the smaller sizes (the Wine table)
# and prints rows: workload<TAB>florrim_s<TAB>peer_name<TAB>peer_s<TAB>ratio<TAB>peak_MB
# (peer_name, peer_s and ratio may be "-"; ratio is florrim_s / peer_s).

: "${BENCH_RUNS:=5}"

# The median seconds of a command under hyperfine (status ignored: some pages
# fail on purpose). Optional: --prepare CMD run untimed before each run.
median_seconds() {
  local prepare=()
  if [ "$1" = --prepare ]; then prepare=(--prepare "$2"); shift 2; fi
  local csv
  csv=$(mktemp)
  hyperfine --style none -i --warmup 1 --runs "$BENCH_RUNS" "${prepare[@]}" --export-csv "$csv" "$1" >/dev/null 2>&1 ||
    { echo "bench: hyperfine failed on: $1" >&2; rm -f "$csv"; echo nan; return; }
  awk -F, 'NR == 2 { printf "%.4f", $4 }' "$csv"
  rm -f "$csv"
}

# Peak resident memory of one run, in MB.
peak_mb() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%M' -o "$out" bash -c "$1" >/dev/null 2>&1
  awk '{ k = $1 } END { printf "%.0f", k / 1024 }' "$out"
  rm -f "$out"
}

# row WORKLOAD FLORRIM_S PEER_NAME PEER_S PEAK_MB
row() {
  local ratio=-
  if [ "$4" != - ] && [ "$4" != nan ] && [ "$2" != nan ]; then
    ratio=$(awk -v a="$2" -v b="$4" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$ratio" "$5"
}
