#!/bin/bash
# Installs the Debian packages the builds need, then makes the Wine prefix.
# Idempotent: installs only what is missing, and makes the prefix only once.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
packages=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libcli11-dev wine wine32:i386 file binutils pandoc clang-format)
# florrim-host serve: Boost.Beast and Asio (headers only); its tests: a front server, a load tool, a real browser.
packages+=(libboost1.74-dev nginx-light wrk chromium chromium-driver python3-selenium)
# The several-machines test bed: a GlusterFS volume served and mounted inside network namespaces.
packages+=(glusterfs-server glusterfs-client)
# The example systemd unit is checked with systemd-analyze verify, which needs no running systemd.
packages+=(systemd)
# The fuzz build: clang-14 with its runtimes (libFuzzer, the sanitizers) and llvm-14 (the symbolizer).
packages+=(clang-14 libclang-rt-14-dev llvm-14)
# The file-system runs (tests/filesystems): a FUSE file system, and the tools that make XFS and btrfs images.
packages+=(bindfs xfsprogs btrfs-progs)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_i386 -eq 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run as root:" >&2
    [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  [ $need_i386 -eq 1 ] && dpkg --add-architecture i386
  echo "setup: installing ${missing[*]}"
  # Another installer may hold the package lock for a while (a second checkout's set-up).
  apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
fi

# A Wine prefix of our own, made without any dialog (no Mono or Gecko prompt).
prefix="$here/build/wineprefix"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  echo "setup: making the Wine prefix in $prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
    wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w || true
fi
echo "setup: ready"
