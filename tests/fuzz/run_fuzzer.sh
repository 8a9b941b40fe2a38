#!/bin/bash
# Fuzzes one target for a bounded time; any finding (crash, sanitizer report, leak, timeout) fails.
#   run_fuzzer.sh BINARY NAME SECONDS WORKFOLDER SEEDS REGRESSIONS [DICTIONARY]
# New inputs go to WORKFOLDER in the build tree; the seeds and regressions in
# the source tree are only read. A finding is saved as WORKFOLDER/../findings/NAME-*
# to be kept as a regression input. The last lines of the run go to
# WORKFOLDER/../logs/NAME.log, whose "Done" line gives the executions.
set -u
binary="$1" name="$2" seconds="$3" work="$4" seeds="$5" regressions="$6" dictionary="${7:-}"
base="$(dirname "$work")"
mkdir -p "$work" "$base/findings" "$base/logs"
log="$base/logs/$name.log"
# An input slower than 25 s is a finding. The host's bounded worst cases (a
# page's loops at their limits) take a few seconds under the sanitizers.
options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$base/findings/$name-")
[ -n "$dictionary" ] && [ -f "$dictionary" ] && options+=(-dict="$dictionary")
corpora=("$work" "$seeds")
[ -d "$regressions" ] && corpora+=("$regressions")
# The targets' scratch folders go in a folder of this run's, removed at the
# end: libFuzzer leaves without running exit handlers. The module's target
# makes and removes a small site for every input, which in memory is several
# times faster than on a disk.
parent="${TMPDIR:-}"
if [ -z "$parent" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then parent=/dev/shm; else parent=/tmp; fi
fi
scratch="$(mktemp -d "$parent/florrim-fuzz-run-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
TMPDIR="$scratch" "$binary" "${options[@]}" "${corpora[@]}" >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "fuzz $name: FINDING (status $status); the input is in $base/findings/" >&2
  tail -n 60 "$log" >&2
else
  grep -h '^Done' "$log" | sed "s/^/fuzz $name: /"
fi
exit $status
