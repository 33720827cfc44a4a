#!/bin/sh
# check_example.sh EXE EFFECT DIR: plays one effect headless for a few frames
# and checks that the program ends well and leaves one PNG per frame.
set -eu
exe=$1 effect=$2 dir=$3 frames=4
rm -rf "$dir"
"$exe" "$effect" --frames "$frames" --start 0.3 --capture "$dir"
n=0
for f in "$dir"/frame_*.png; do
  [ -s "$f" ] || continue
  # PNG signature: \211 P N G
  [ "$(head -c 4 "$f" | tail -c 3)" = PNG ] || { echo "$f is not a PNG"; exit 1; }
  n=$((n + 1))
done
if [ "$n" -ne "$frames" ]; then
  echo "$effect: expected $frames frames in $dir, found $n"
  exit 1
fi
# The effect moves: the first and the last frame differ.
if cmp -s "$dir/frame_0000.png" "$dir/frame_$(printf %04d $((frames - 1))).png"; then
  echo "$effect: the frames do not change"
  exit 1
fi
echo "$effect: $n frames"
