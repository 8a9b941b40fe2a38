#!/bin/bash
# The win32 build under Wine against the linux32 build on the same work, each
# with its start-up taken off (the same command on a page that does nothing of
# it). Run by bench/run.sh after the Wine table:
#   bench/wine/ratios.sh LINUX_HOST WINE_HOST
# Rows as in bench/common.sh: the peer is the linux32 build, the ratio Wine / linux32.
set -uo pipefail
. "$(dirname "$0")/../common.sh"
linux="$1"
wine="$2"
S=$(mktemp -d "${TMPDIR:-/tmp}/florrim-wine-bench.XXXXXX")
trap 'rm -rf "$S"' EXIT
TAGS=${BENCH_WINE_TAGS:-10000}
FILES=${BENCH_WINE_FILES:-2000}
mkdir -p "$S/state" "$S/facts"
render() { echo "$1 render --site $S --state $S/state $S/$2"; }
printf 'workload\tflorrim s\tpeer\tpeer s\tratio\tpeak MB\n'

# The work less the start-up: seconds of PAGE less seconds of EMPTY, both medians.
net() {  # HOST PAGE EMPTY [PREPARE]
  local prepare=()
  [ $# -gt 3 ] && prepare=(--prepare "$4")
  local t e
  t=$(median_seconds "${prepare[@]}" "$(render "$1" "$2")")
  e=$(median_seconds "${prepare[@]}" "$(render "$1" "$3")")
  awk -v t="$t" -v e="$e" 'BEGIN { if (t == "nan" || e == "nan") print "nan"; else printf "%.4f", t - e }'
}

# --- size tags over 100 files, visited in turn, confined to the site as every page is
for i in $(seq 0 99); do printf '%*s' $i '' > "$S/facts/f$i"; done
awk -v n="$TAGS" 'BEGIN { for (i = 0; i < n; i++) printf "<quibGetFileInfo info=\"size\" fileLocation=\"facts/f%d\">\n", i % 100 }' > "$S/facts.html"
echo 'no tags' > "$S/empty.html"
w=$(net "$wine" facts.html empty.html)
l=$(net "$linux" facts.html empty.html)
row "wine: $TAGS size tags (start-up off)" "$w" "linux32" "$l" "-"

# --- delete a tree of FILES files in 10 folders, against deleting an empty folder
mkdir -p "$S/template"
for d in $(seq 0 9); do
  mkdir -p "$S/template/d$d"
  (cd "$S/template/d$d" && seq -f 'f%06.0f' 1 $((FILES / 10)) | xargs touch)
done
echo '<quibModifyFileSystem mode="delete" itemLocation="/tree">' > "$S/delete.html"
echo '<quibModifyFileSystem mode="delete" itemLocation="/none">' > "$S/delete-empty.html"
prepare="rm -rf $S/tree $S/none && cp -a $S/template $S/tree && mkdir $S/none"
w=$(BENCH_RUNS=3 net "$wine" delete.html delete-empty.html "$prepare")
l=$(BENCH_RUNS=3 net "$linux" delete.html delete-empty.html "$prepare")
row "wine: delete $FILES files in 10 folders (start-up off)" "$w" "linux32" "$l" "-"
