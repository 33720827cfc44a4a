#!/bin/sh
# check_effects3d.sh EXE DIR GOLDEN_DIR: plays the 3D effects example headless for 90 frames at
# its fixed step, checks that it ends well with one PNG per frame, and compares frames 30, 60
# and 89 with the golden pictures (per channel within 2 %, at most 0.1 % of the pixels apart).
# With ZF_REGEN_GOLDEN=1 the frames are written as the new golden pictures instead.
set -eu
exe=$1 dir=$2 golden=$3 frames=90
rm -rf "$dir"
"$exe" --frames "$frames" --capture "$dir"
n=$(find "$dir" -name 'frame_*.png' -size +0 | wc -l)
if [ "$n" -ne "$frames" ]; then
  echo "effects3d: expected $frames frames in $dir, found $n"
  exit 1
fi
status=0
for f in 0030 0060 0089; do
  if [ "${ZF_REGEN_GOLDEN:-0}" = 1 ]; then
    mkdir -p "$golden"
    cp "$dir/frame_$f.png" "$golden/frame_$f.png"
    echo "effects3d: wrote $golden/frame_$f.png"
    continue
  fi
  if [ ! -f "$golden/frame_$f.png" ]; then
    echo "effects3d: no golden $golden/frame_$f.png (make it with ZF_REGEN_GOLDEN=1)"
    status=1
    continue
  fi
  # compare prints the count of differing pixels on standard error and exits 1 when there are any.
  apart=$(compare -metric AE -fuzz 2% "$dir/frame_$f.png" "$golden/frame_$f.png" \
            "$dir/diff_$f.png" 2>&1 >/dev/null || true)
  apart=${apart%% *}
  limit=$(( $(identify -format '%w*%h' "$golden/frame_$f.png") / 1000 ))
  case $apart in
    ''|*[!0-9.e+]*) echo "effects3d: frame $f cannot be compared: $apart"; status=1; continue ;;
  esac
  if [ "$(printf '%.0f' "$apart")" -gt "$limit" ]; then
    echo "effects3d: frame $f differs from the golden one in $apart pixels (limit $limit);" \
         "see $dir/diff_$f.png"
    status=1
  else
    echo "effects3d: frame $f matches ($apart pixels apart)"
  fi
done
exit $status
