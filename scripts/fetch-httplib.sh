#!/bin/bash
# Puts cpp-httplib's single header into build/third_party/cpp-httplib/httplib.h.
#
# Debian's binary package splits the library into a header and an amd64
# library, which serves neither -m32 nor mingw; its source package holds the
# upstream single header, which both builds compile as it is. So the source
# package (with Debian's patches applied) is fetched from the archive the machine already uses (a deb-src
# line for the same URIs and suites is added once).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
dest="$here/build/third_party/cpp-httplib"
[ -f "$dest/httplib.h" ] && exit 0

if [ "$(id -u)" -ne 0 ] && ! apt-get source --help >/dev/null 2>&1; then
  echo "setup: cannot fetch cpp-httplib's sources without root" >&2
  exit 1
fi

list=/etc/apt/sources.list.d/florrim-deb-src.sources
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: no deb-src line; as root add one for your archive, then run apt-get update" >&2
    exit 1
  fi
  # The same archive as the binary packages: copy each deb822 stanza of the
  # system's sources with Types: deb-src.
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$list" ] && continue
    case "$f" in *disabled*) continue ;; esac
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb\([[:space:]]\)/deb-src\1/' >"$tmp.list" || true
    [ -s "$tmp.list" ] && install -m 644 "$tmp.list" /etc/apt/sources.list.d/florrim-deb-src.list
    rm -f "$tmp.list"
  fi
  [ -s "$tmp" ] && install -m 644 "$tmp" "$list"
  rm -f "$tmp"
  apt-get -o DPkg::Lock::Timeout=600 update -q
fi

work="$here/build/third_party/cpp-httplib-source"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source --download-only -q cpp-httplib >/dev/null)
# dpkg-source applies Debian's patches (security fixes) to the upstream tree.
dsc="$(ls "$work"/cpp-httplib_*.dsc | head -n 1)"
dpkg-source --no-check -x "$dsc" "$work/tree" >/dev/null
mkdir -p "$dest"
cp "$work/tree/LICENSE" "$dest/LICENSE" 2>/dev/null || true
cp "$work/tree/httplib.h" "$dest/httplib.h.part"
mv "$dest/httplib.h.part" "$dest/httplib.h"
rm -rf "$work"
echo "setup: cpp-httplib header from $(basename "$dsc" .dsc)"
