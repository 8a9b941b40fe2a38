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
running=()
cleanup() {
  local i pid
  # A run stopped halfway: the suites still running go first, then their file systems.
  for pid in "${running[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  running=()
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$work"
mkdir -p "$work"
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

# Tests that make their files on a memory file system of their own (/dev/shm)
# whatever TMPDIR says: the main run has them, here they would only repeat it.
elsewhere="ListFolderLimitTest.RecurseRefusesATreeOfMoreThanAMillionEntries"

run_suites() {
  local name="$1" dir="$2" status=0 suite i
  mkdir -p "$dir/tmp"
  # The suites side by side, as CTest runs them: each makes its own scratch folders.
  for suite in "${suites[@]}"; do
    TMPDIR="$dir/tmp" "$suite" --gtest_color=no --gtest_brief=1 --gtest_filter="-$elsewhere" \
      >"$work/$name-$(basename "$suite").log" 2>&1 &
    running+=($!)
  done
  for i in "${!suites[@]}"; do
    wait "${running[$i]}" && continue
    suite="${suites[$i]}"
    echo "filesystems: $name: $(basename "$suite") failed; its output:" >&2
    grep -E '^\[  FAILED  \]|Failure|Expected|Which is|Value of|Actual' "$work/$name-$(basename "$suite").log" |
      cut -c1-240 | head -60 >&2
    status=1
  done
  running=()
  if [ "$name" = overlay ]; then
    bash "$here/lower_layer.sh" check "$dir/lower-site" "$host" "$dir/tmp/lower-state" || status=1
  fi
  return $status
}

# One file system: mounted, its suites run, unmounted. Its line goes to
# WORK/NAME.result; the exit status is 0 (passed), 1 (failed) or 77 (skipped).
one_filesystem() {
  local name="$1" dir="$work/$1" start=$SECONDS why=""
  # What the parent started is not this one's to stop.
  running=()
  trap cleanup EXIT
  trap 'exit 130' INT TERM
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
    echo "skipped, $why" >"$work/$name.result"
    exit 77
  fi
  if run_suites "$name" "$dir"; then
    echo "passed in $((SECONDS - start)) s" >"$work/$name.result"
    exit 0
  fi
  echo "FAILED after $((SECONDS - start)) s" >"$work/$name.result"
  exit 1
}

# FLORRIM_FILESYSTEMS_JOBS file systems at a time; by default one for every four cores, at least one (the
# killed-write test of the tag suite writes 48 MiB some forty times, and two such at once on 2 cores take
# longer than one after the other).
names=(${FLORRIM_FILESYSTEMS:-tmpfs overlay bindfs xfs btrfs})
jobs_at_once="${FLORRIM_FILESYSTEMS_JOBS:-$(($(nproc) / 4 > 1 ? $(nproc) / 4 : 1))}"
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n; done
  one_filesystem "$name" &
  running+=($!)
done
failed=0
skipped=0
wait
for name in "${names[@]}"; do
  result="$(cat "$work/$name.result" 2>/dev/null || echo 'FAILED: ended without a result')"
  case "$result" in
    passed*) ;;
    skipped*) skipped=$((skipped + 1)) ;;
    *) failed=1 ;;
  esac
  printf '%-8s %s\n' "$name" "$result"
done
running=()
[ $failed -ne 0 ] && exit 1
# Nothing could be mounted: the run is skipped (CTest's SKIP_RETURN_CODE), not passed.
[ $skipped -eq ${#names[@]} ] && exit 77
exit 0
