#!/bin/bash
# Runs the tag and end-to-end suites with their scratch folders (TMPDIR) on each file system a site may live on.
#
#   run_on_filesystems.sh WORK HOST SUITE...
#
# WORK is a folder of the build for the mounts and images; HOST is florrim-host;
# each SUITE is a GoogleTest program. Every file system is mounted beneath WORK
# in a mount namespace of this script's own, used, and unmounted again on any
# way out. One that this machine cannot mount is skipped with the reason; the
# run fails when any suite fails on a file system that was mounted, and is
# skipped (77) when none could be. A line per file system says how it went and
# how long it took.
#
# FLORRIM_FILESYSTEMS picks the file systems (default: tmpfs overlay bindfs xfs btrfs).
set -uo pipefail

work="$1"
host="$2"
shift 2
suites=("$@")
here="$(cd "$(dirname "$0")" && pwd)"

# A namespace of its own: the mounts are nobody else's, and whatever a killed
# run leaves mounted goes with the namespace.
if [ -z "${FLORRIM_FILESYSTEMS_PRIVATE:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
  unshare --mount --propagation private true 2>/dev/null; then
  export FLORRIM_FILESYSTEMS_PRIVATE=1
  exec unshare --mount --propagation private bash "$0" "$work" "$host" "${suites[@]}"
fi

mounted=()
helpers=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  helpers=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$work"
mkdir -p "$work"
failed=0
skipped=0
summary=()

note() { summary+=("$(printf '%-8s %s' "$1" "$2")"); echo "filesystems: $1: $2"; }

# mount_tmpfs DIR: the folder is the root of a fresh tmpfs.
mount_tmpfs() {
  mkdir -p "$1" && mount -t tmpfs -o size=1g florrim-tmpfs "$1" || return 1
  mounted+=("$1")
}

# mount_overlay DIR: as a container has it, a read-only lower folder (holding
# the lower-layer site) under a writable upper one.
mount_overlay() {
  local base="$work/overlay-layers"
  mkdir -p "$base/lower" "$base/upper" "$base/work" "$1"
  bash "$here/lower_layer.sh" prepare "$base/lower/lower-site" || return 1
  mount --bind "$base/lower" "$base/lower" || return 1
  mounted+=("$base/lower")
  mount -o remount,bind,ro "$base/lower" || return 1
  mount -t overlay florrim-overlay -o "lowerdir=$base/lower,upperdir=$base/upper,workdir=$base/work" "$1" || return 1
  mounted+=("$1")
}

# mount_bindfs DIR: a FUSE file system, bindfs over a plain folder.
mount_bindfs() {
  command -v bindfs >/dev/null || {
    echo "bindfs is not installed (scripts/setup.sh installs it)" >&2
    return 1
  }
  mkdir -p "$work/bindfs-source" "$1"
  bindfs --no-allow-other "$work/bindfs-source" "$1" || return 1
  mounted+=("$1")
}

# mount_image TYPE DIR: a file system of TYPE in a sparse image on a loop device.
mount_image() {
  local type="$1" dir="$2" image="$work/$1.img"
  command -v "mkfs.$type" >/dev/null || {
    echo "mkfs.$type is not installed (scripts/setup.sh installs it)" >&2
    return 1
  }
  truncate -s 320M "$image" || return 1
  "mkfs.$type" -q -f "$image" >/dev/null || return 1
  mkdir -p "$dir"
  mount -o loop "$image" "$dir" || return 1
  mounted+=("$dir")
}

# The expectations that differ by file system, as GoogleTest filters: each
# named here is documented in CONTRIBUTING.md under "File systems".
exclusions_for() {
  case "$1" in
    *) echo "" ;;
  esac
}

run_suites() {
  local name="$1" dir="$2" status=0 suite filter
  mkdir -p "$dir/tmp"
  filter="$(exclusions_for "$name")"
  for suite in "${suites[@]}"; do
    local log="$work/$name-$(basename "$suite").log"
    if ! TMPDIR="$dir/tmp" "$suite" --gtest_color=no --gtest_brief=1 ${filter:+"--gtest_filter=-$filter"} >"$log" 2>&1; then
      echo "filesystems: $name: $(basename "$suite") failed; its output:" >&2
      grep -E '^\[  FAILED  \]|Failure|Expected|Which is|Value of|Actual|^filesystems|^lower' "$log" | cut -c1-240 | head -60 >&2
      status=1
    fi
  done
  if [ "$name" = overlay ]; then
    bash "$here/lower_layer.sh" check "$dir/lower-site" "$host" "$dir/tmp/lower-state" || status=1
  fi
  return $status
}

for name in ${FLORRIM_FILESYSTEMS:-tmpfs overlay bindfs xfs btrfs}; do
  dir="$work/$name"
  start=$SECONDS
  why=""
  if [ "$(id -u)" -ne 0 ]; then
    why="mounting needs root"
  else
    case "$name" in
      tmpfs) mount_tmpfs "$dir" 2>"$work/$name.mount" ;;
      overlay) mount_overlay "$dir" 2>"$work/$name.mount" ;;
      bindfs) mount_bindfs "$dir" 2>"$work/$name.mount" ;;
      xfs | btrfs) mount_image "$name" "$dir" 2>"$work/$name.mount" ;;
      *) echo "unknown file system" >"$work/$name.mount" && false ;;
    esac || why="cannot be mounted here: $(tr '\n' ' ' <"$work/$name.mount")"
  fi
  if [ -n "$why" ]; then
    note "$name" "skipped, $why"
    skipped=$((skipped + 1))
    cleanup
    continue
  fi
  if run_suites "$name" "$dir"; then
    note "$name" "passed in $((SECONDS - start)) s"
  else
    note "$name" "FAILED after $((SECONDS - start)) s"
    failed=1
  fi
  cleanup
done

printf '%s\n' "${summary[@]}"
[ $failed -ne 0 ] && exit 1
# Nothing could be mounted: the run is skipped (CTest's SKIP_RETURN_CODE), not passed.
[ $skipped -gt 0 ] && [ $skipped -eq $(wc -w <<<"${FLORRIM_FILESYSTEMS:-tmpfs overlay bindfs xfs btrfs}") ] && exit 77
exit 0
