#!/usr/bin/env bash
# show_golden.sh ZFDEMO SHOW GOLDEN_DIR WORK_DIR: one frame of the whole show at each of a few
# fixed times (320x240x32, fixed step), compared with the golden pictures: per channel within 2 %,
# at most 0.5 % of the pixels apart. With ZF_REGEN_GOLDEN=1 the frames become the golden pictures.
set -uo pipefail
zfdemo=$1 show=$2 golden=$3 work=$4
# name:seconds — one inside each scene, one inside a flash, one inside each dip to black.
times="scene1:10 flash1:5.9 scene2:35 scene3:60 dip1:87.9 scene4:110 scene5:135 scene6:160
       scene7:180 scene8:210 dip2:230"
rm -rf "$work" && mkdir -p "$work"
status=0
for entry in $times; do
  name=${entry%%:*} at=${entry#*:}
  "$zfdemo" --data "$show" --no-dialog --windowed --mode 320x240x32 --no-sound --fps 30 \
    --start "$at" --frames 1 --capture "$work/$name" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "show_golden: $name: zfdemo failed: $(cat "$work/$name.err")"
    status=1
    continue
  }
  frame="$work/$name/frame_000000.png"
  if [ "${ZF_REGEN_GOLDEN:-0}" = 1 ]; then
    mkdir -p "$golden" && cp "$frame" "$golden/$name.png"
    echo "show_golden: wrote $golden/$name.png"
    continue
  fi
  if [ ! -f "$golden/$name.png" ]; then
    echo "show_golden: no golden $golden/$name.png (scripts/regen-golden makes it)"
    status=1
    continue
  fi
  apart=$(compare -metric AE -fuzz 2% "$frame" "$golden/$name.png" "$work/diff_$name.png" 2>&1 \
            >/dev/null || true)
  apart=${apart%% *}
  case $apart in
    '' | *[!0-9.e+]*) echo "show_golden: $name cannot be compared: $apart"; status=1; continue ;;
  esac
  limit=$((320 * 240 / 200))
  if [ "$(printf '%.0f' "$apart")" -gt "$limit" ]; then
    echo "show_golden: $name differs in $apart pixels (limit $limit); see $work/diff_$name.png"
    status=1
  else
    echo "show_golden: $name matches ($apart pixels apart)"
  fi
done
exit $status
