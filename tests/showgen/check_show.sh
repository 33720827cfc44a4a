#!/usr/bin/env bash
# Checks of the generated show with independent command-line readers.
#   check_show.sh assimp SHOW | identify SHOW | mpg123 SHOW | twice SHOW SHOWGEN OTHER_DIR
set -euo pipefail
what=$1
show=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$what" in
assimp)
  # scene: cameras, lights (omni + spot), mesh node names the generator wrote
  declare -A expect=(
    [scena1]="3 3 FLOOR PEDESTAL PILLAR1 PILLAR8 CORE SHELL RING1 RING2 RING3"
    [scena3]="3 2 TUNNEL HOOP1 HOOP8 CUBE1 CUBE6"
    [scena6]="3 3 BASE TRACK POST SUN PLANET1 MOON ARM1 PLANET2 RINGS"
    [scena7]="1 1 KNOT"
  )
  for s in "${!expect[@]}"; do
    f="$show/$s/$s.3DS"
    [ -f "$f" ] || fail "$f missing"
    out=$(assimp info "$f" 2>&1) || fail "assimp cannot read $f: $out"
    read -r cams lights meshes <<<"${expect[$s]}"
    grep -Eq "^Cameras: +$cams\$" <<<"$out" || fail "$f: expected $cams cameras"
    grep -Eq "^Lights: +$lights\$" <<<"$out" || fail "$f: expected $lights lights"
    for m in $meshes; do
      grep -Eq "[ ╴]$m \(mesh [0-9]+\)" <<<"$out" || fail "$f: mesh $m not in the node graph"
    done
    grep -Eq "^Animations: +1\$" <<<"$out" || fail "$f: no animation"
  done
  ;;
identify)
  n=0
  while IFS= read -r -d '' f; do
    identify -regard-warnings "$f" >/dev/null 2>&1 || fail "identify rejects $f"
    fmt=$(identify -format '%m' "$f")
    [ "$fmt" = JPEG ] || fail "$f is $fmt, not JPEG"
    n=$((n + 1))
  done < <(find "$show" -iname '*.jpg' -print0)
  [ "$n" -ge 40 ] || fail "only $n JPEG files"
  ;;
mpg123)
  out=$(mpg123 -t "$show/fby.mp3" 2>&1) || fail "mpg123 cannot decode: $out"
  grep -q "44100" <<<"$out" || fail "not 44100 Hz: $out"
  grep -q "\[3:52\] Decoding of fby.mp3 finished" <<<"$out" || fail "length is not 3:52: $out"
  ;;
twice)
  tool=$3
  other=$4
  rm -rf "$other"
  "$tool" "$other" >/dev/null
  diff -r "$show" "$other" >/dev/null || fail "two runs differ: $(diff -rq "$show" "$other" | head -5)"
  rm -rf "$other"
  ;;
*)
  fail "unknown check $what"
  ;;
esac
echo "ok: $what"
