#!/bin/bash
# florrim-host render against the plain tools and PHP on the same files: include,
# list, file facts, page size, malformed pages, delete and copy. Rows as in bench/common.sh.
set -uo pipefail
. "$(dirname "$0")/../common.sh"
S="$BENCH_SCRATCH"
H="$FLORRIM_HOST"
render() { echo "$H render --site $S --state $S/state $S/$1"; }

if [ "${BENCH_SMALL:-0}" = 1 ]; then
  MIB=64; NAMES=10000; DELETE=10000; TREE=2000; BIG=20000; SMALL=2000
else
  MIB=256; NAMES=100000; DELETE=100000; TREE=20000; BIG=100000; SMALL=10000
fi
mkdir -p "$S/state"

# --- include a large file
head -c $((MIB << 20)) /dev/urandom > "$S/big.bin"
echo '<quibIncludeFile fileLocation="big.bin">' > "$S/include.html"
t=$(median_seconds "$(render include.html)")
m=$(peak_mb "$(render include.html)")
row "include $MIB MiB" "$t" "cat f | cat" "$(median_seconds "cat $S/big.bin | cat")" "$m"
echo "<?php readfile(\"$S/big.bin\");" > "$S/readfile.php"
row "include $MIB MiB" "$t" "php readfile" "$(median_seconds "php $S/readfile.php")" "$m"

# --- list a folder
mkdir -p "$S/names"
(cd "$S/names" && seq -f 'n%06.0f.txt' 1 $NAMES | xargs touch)
echo '<quibListFolder folderLocation="names" resultVariableName="n">' > "$S/list.html"
t=$(median_seconds "$(render list.html)")
m=$(peak_mb "$(render list.html)")
row "list $NAMES names" "$t" "ls" "$(median_seconds "ls $S/names")" "$m"
cat > "$S/scandir.php" <<PHP
<?php foreach (scandir("$S/names") as \$n) echo \$n, "\n";
PHP
row "list $NAMES names" "$t" "php scandir" "$(median_seconds "php $S/scandir.php")" "$m"

# --- pages of file facts (100 files, visited in turn)
mkdir -p "$S/facts"
for i in $(seq 0 99); do printf '%*s' $i '' > "$S/facts/f$i"; done
facts_page() {  # COUNT FILE
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "<quibGetFileInfo info=\"size\" fileLocation=\"facts/f%d\">\n", i % 100 }' > "$S/$2"
}
for n in 1000 5000 $SMALL 20000 $BIG; do facts_page $n "facts$n.html"; done
# BENCH_FACTS_BIG=0 leaves out the largest page (for a host that takes minutes over it).
t1k=$(median_seconds "$(render facts1000.html)")
t5k=$(median_seconds "$(render facts5000.html)")
tsmall=$(median_seconds "$(render facts$SMALL.html)")
t20k=$(median_seconds "$(render facts20000.html)")
tbig=nan
[ "${BENCH_FACTS_BIG:-1}" = 0 ] || tbig=$(median_seconds "$(render facts$BIG.html)")
cat > "$S/filesize.php" <<PHP
<?php for (\$i = 0; \$i < $SMALL; \$i++) { clearstatcache(); echo filesize("$S/facts/f" . (\$i % 100)), "\n"; }
PHP
php=$(median_seconds "php $S/filesize.php")
row "$SMALL size tags" "$tsmall" "php filesize loop" "$php" "$(peak_mb "$(render facts$SMALL.html)")"
[ "$tbig" = nan ] || row "$BIG size tags" "$tbig" "florrim $SMALL tags" "$tsmall" "$(peak_mb "$(render facts$BIG.html)")"
row "page of 1000 size tags" "$t1k" "-" "-" "-"
row "page of 5000 size tags" "$t5k" "florrim 1000 tags" "$t1k" "-"
row "page of 20000 size tags" "$t20k" "florrim 5000 tags" "$t5k" "-"

# --- malformed pages, each at SMALL and BIG tags
malformed() {  # NAME AWK-BODY (skipped with BENCH_MALFORMED=0)
  [ "${BENCH_MALFORMED:-1}" = 0 ] && return
  local name=$1 program=$2
  awk -v n=$SMALL "BEGIN { $program }" > "$S/bad-$name-small.html"
  awk -v n=$BIG "BEGIN { $program }" > "$S/bad-$name-big.html"
  local small big
  small=$(median_seconds "$(render bad-$name-small.html)")
  big=$(median_seconds "$(render bad-$name-big.html)")
  row "malformed $name $BIG" "$big" "florrim $SMALL" "$small" "$(peak_mb "$(render bad-$name-big.html)")"
}
malformed unclosed-bodies 'for (i = 0; i < n; i++) printf "<quibModifyFile mode=\"append\" fileLocation=\"log.txt\">line %d\n", i'
malformed no-closing-bracket 'for (i = 0; i < n; i++) printf "<quibGetFileInfo info=\"size\" fileLocation=\"facts/f1\"\n"'
malformed repeated-filter 'printf "<quibListFolder folderLocation=\"facts\""; for (i = 0; i < n; i++) printf " filter=\"*%d\"", i; print ">"'
malformed many-quibVar 'for (i = 0; i < n; i++) printf "<quibVar name=\"v\">\n"'

# --- delete a tree of files in 10 folders, a large one and one of TREE files
delete_tree() {  # FILES RUNS
  rm -rf "$S/template"
  mkdir -p "$S/template"
  for d in $(seq 0 9); do
    mkdir -p "$S/template/d$d"
    (cd "$S/template/d$d" && seq -f 'f%06.0f' 1 $(($1 / 10)) | xargs touch)
  done
  echo '<quibModifyFileSystem mode="delete" itemLocation="/tree">' > "$S/delete.html"
  local prepare="rm -rf $S/tree && cp -a $S/template $S/tree" t p
  t=$(BENCH_RUNS=$2 median_seconds --prepare "$prepare" "$(render delete.html)")
  p=$(BENCH_RUNS=$2 median_seconds --prepare "$prepare" "rm -rf $S/tree")
  eval "$prepare"
  row "delete $1 files in 10 folders" "$t" "rm -rf" "$p" "$(peak_mb "$(render delete.html)")"
  rm -rf "$S/template" "$S/tree"
}
delete_tree $DELETE 3
# The smaller tree varies more from run to run: more runs.
delete_tree $TREE 9

# --- copy a large file
echo '<quibModifyFileSystem mode="copy" itemLocation="/big.bin" targetLocation="/copy.bin">' > "$S/copy.html"
t=$(median_seconds --prepare "rm -f $S/copy.bin" "$(render copy.html)")
p=$(median_seconds --prepare "rm -f $S/copy.bin" "cp $S/big.bin $S/copy.bin")
rm -f "$S/copy.bin"
row "copy $MIB MiB" "$t" "cp" "$p" "$(peak_mb "rm -f $S/copy.bin; $(render copy.html)")"
