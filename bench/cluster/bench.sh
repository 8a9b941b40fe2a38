#!/bin/bash
# Requests per second of the demo page and of an appending form post through nginx on 1, 2 and 3
# web machines over one GlusterFS volume, florrim-host serve against PHP-FPM on the same machines
# in the same run (driver.py; the machines are tests/cluster/cluster_bed.py's). Needs root,
# network namespaces and /dev/fuse; the linux builds only. Rows as in bench/common.sh;
# bench/README.md lists them.
#
#   FLORRIM_HOST=build/linux32/bin/florrim-host BENCH_SCRATCH=$(mktemp -d) bash bench/cluster/bench.sh
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../common.sh
. "$here/bench/common.sh"
S="${BENCH_SCRATCH:?}"
H="${FLORRIM_HOST:-$here/build/linux32/bin/florrim-host}"

skip() { row "cluster: skipped ($1)" - - - -; exit 0; }
# Under Wine every machine would pay Wine's start-up and its own server: the table has no use for it.
[ "${BENCH_SMALL:-0}" = 1 ] && skip "the linux builds only"
[ -x "$H" ] || skip "needs a linux florrim-host"
[ "$(id -u)" -eq 0 ] || skip "needs root"
[ -e /dev/fuse ] || skip "needs /dev/fuse"

driver=''
cleanup() {
  # The driver takes its machines down on TERM; a driver that does not end is killed.
  if [ -n "$driver" ] && kill -0 "$driver" 2>/dev/null; then
    kill -TERM "$driver" 2>/dev/null
    for _ in $(seq 300); do kill -0 "$driver" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$driver" 2>/dev/null
  fi
  wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 143' TERM INT

seconds=${BENCH_CLUSTER_SECONDS:-10}
/usr/bin/python3 "$here/bench/cluster/driver.py" --program "$H" --seconds "$seconds" --scratch "$S" &
driver=$!
wait "$driver"
status=$?
driver=''
[ $status -eq 0 ] || row "cluster: failed (driver status $status)" - - - -
exit 0
