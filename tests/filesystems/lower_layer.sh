#!/bin/bash
# A site that came with a container's image: it lies in overlayfs's read-only lower layer, and a page changes it.
#
#   lower_layer.sh prepare SITE            writes the site (before the layer is mounted)
#   lower_layer.sh check SITE HOST STATE   renders its page through the overlay and checks the page and the files
#
# Every change copies the entry up into the writable layer first. The one
# difference from other file systems: overlayfs (without redirect_dir=on, as
# container engines mount it) cannot rename a folder that lies in the lower
# layer (EXDEV), so moving /keep is refused as a folder move to another drive is.
set -uo pipefail

site="$2"
case "$1" in
  prepare)
    mkdir -p "$site/notes" "$site/old/deeper" "$site/keep"
    printf 'alpha' >"$site/notes/a.txt"
    printf 'beta' >"$site/notes/b.txt"
    printf 'log' >"$site/log.txt"
    printf 'inner' >"$site/old/deeper/inner.txt"
    printf 'kept' >"$site/keep/k.txt"
    cat >"$site/page.html" <<'PAGE'
<quibModifyFile mode="write" fileLocation="/notes/a.txt" appendCRLF="no">alpha 2</quibModifyFile>
<quibModifyFile mode="append" fileLocation="/log.txt" appendCRLF="no">+</quibModifyFile>
<quibModifyFileSystem mode="rename" itemLocation="/notes/b.txt" targetLocation="c.txt">
<quibModifyFileSystem mode="copy" itemLocation="/notes/a.txt" targetLocation="/notes/d.txt">
<quibModifyFileSystem mode="delete" itemLocation="/old">
<quibModifyFileSystem mode="createFolder" itemLocation="/made">
<quibModifyFileSystem mode="move" itemLocation="/notes/c.txt" targetLocation="/made/c.txt">
<quibModifyFileSystem mode="move" itemLocation="/keep" targetLocation="/kept">
[<quibIncludeFile fileLocation="/notes/a.txt">|<quibIncludeFile fileLocation="/log.txt">|<quibListFolder folderLocation="/notes">|<quibListFolder folderLocation="/made">|<quibListFolder folderLocation="/">]
PAGE
    ;;
  check)
    host="$3"
    state="$4"
    mkdir -p "$state"
    output="$("$host" render --site "$site" --state "$state" "$site/page.html" 2>&1)"
    refused='<div class="florrim-error"><strong>&lt;quibModifyFileSystem&gt; failed (QUnk)</strong> The file or folder could not be moved due to an unknown error.'
    expected_line="[alpha 2|log+|a.txt,d.txt|c.txt|keep,log.txt,made,notes,page.html]"
    status=0
    if ! grep -qF "$expected_line" <<<"$output"; then
      echo "lower layer: the page did not show $expected_line" >&2
      status=1
    fi
    if ! grep -qF "$refused" <<<"$output"; then
      echo "lower layer: the move of a lower-layer folder was not refused as a move to another drive" >&2
      status=1
    fi
    if [ "$(grep -c 'florrim-error' <<<"$output")" -ne 1 ]; then
      echo "lower layer: other tags failed too" >&2
      status=1
    fi
    [ -e "$site/old" ] && echo "lower layer: /old is still there" >&2 && status=1
    [ "$(cat "$site/keep/k.txt" 2>/dev/null)" = kept ] || { echo "lower layer: /keep lost its file" >&2; status=1; }
    [ "$(ls -A "$site/notes" | tr '\n' ' ')" = "a.txt d.txt " ] || { echo "lower layer: stray names in /notes" >&2; status=1; }
    if [ $status -ne 0 ]; then
      echo "lower layer: the page gave:" >&2
      echo "$output" >&2
    fi
    exit $status
    ;;
esac
