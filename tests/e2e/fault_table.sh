#!/usr/bin/env bash
# fault_table.sh PART ZFDEMO SHOW SCOPE: the README's table of faults, end to end, over the
# generated show SHOW.
#   PART removed | truncated | garbage: every file of the show (SCOPE all) or the first file of
#        each kind (SCOPE kinds, a quicker run by hand) is taken away, cut to half its size, or
#        replaced by random bytes, in a copy of the show made of links.
#   PART environment: no sound device, no display, a capture directory that cannot be made, a
#        full disk under captures and under a trace.
# Every run must end with a status from 1 to 127 (no crash, no success) and name the file or the
# cause on standard error; a file written when the run failed must not be left behind. The
# exceptions are the table's own: a removed optional script (the scene plays without it, unless
# the show needs what it gave) and a truncated soundtrack (it plays what there is).
set -uo pipefail
part=$1
zfdemo=$2
show=$3
scope=$4
work=$(mktemp -d)
trap 'mountpoint -q "$work/disk" 2>/dev/null && umount "$work/disk"; rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs the show for one frame with the arguments given, under a file-size limit of FILE_LIMIT
# KB when that is set; sets status.
run() {
  (
    [ -z "${FILE_LIMIT:-}" ] || ulimit -f "$FILE_LIMIT"
    exec "$zfdemo" --no-dialog --windowed --mode 320x240x32 --fps 30 --frames 1 "$@"
  ) >out.txt 2>err.txt
  status=$?
  if [ $status -ge 128 ]; then fail "$case_name: killed or crashed (status $status): $(tail -3 err.txt)"; fi
  if grep -q -e "Sanitizer" -e "runtime error" err.txt; then
    fail "$case_name: sanitizer report: $(head -5 err.txt)"
  fi
}
# The run failed properly: status 1..127 and stderr mentions every given word (case-insensitive).
expect_refusal() {
  if [ $status -eq 0 ] || [ $status -ge 128 ]; then
    fail "$case_name: exit status $status: $(tail -2 err.txt)"
    return
  fi
  for word in "$@"; do
    grep -qiF -- "$word" err.txt || fail "$case_name: the message does not name '$word': $(cat err.txt)"
  done
}
# True when the show does not read file f: no script of its scene names it and the program has
# no such name in it (the pictures of the 2D effects).
unused() {
  local name
  name=$(basename "$1")
  ! grep -qiF -- "\"$name\"" "$show/$(dirname "$1")"/*.ZF? 2>/dev/null && ! grep -qaF -- "$name" "$zfdemo"
}
# Pseudo-random bytes, the same on every run.
garbage() { LC_ALL=C awk -v n="$1" 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "%c", int(rand() * 256) }'; }

show_files() {
  local all
  all=$(cd "$show" && find . -type f ! -name .complete | sed 's|^\./||' | sort)
  if [ "$scope" = all ]; then
    echo "$all"
  else
    # The first file of each kind; pictures of the scenes and of the 2D effects apart.
    echo "$all" | awk '{ n = split($0, p, "."); ext = p[n]; if (!(ext in seen)) { seen[ext] = 1; print } }'
  fi
}

case $part in
  removed | truncated | garbage)
    for f in $(show_files); do
      case_name="$f $part"
      rm -rf show && cp -as "$show" show && rm "show/$f"
      size=$(stat -L -c %s "$show/$f")
      case $part in
        truncated) head -c $((size / 2)) "$show/$f" >"show/$f" ;;
        garbage) garbage $((size < 65536 ? size : 65536)) >"show/$f" ;;
      esac
      run --data show
      name=$(basename "$f")
      scene=$(dirname "$f")
      printf '%-22s %-9s %3d  %s\n' "$f" "$part" $status "$(grep -av ' fps$' err.txt | tr '\n' ' ' | cut -c1-160)"
      if [ $status -eq 0 ] && [ "${name##*.}" != mp3 ] && [[ "${name##*.}" != ZF? ]] && unused "$f"; then
        echo "  (not read by the show)"
        continue
      fi
      case "$part:${name##*.}" in
        removed:ZF?)
          # Optional: the scene plays without it, or the show misses something it gave.
          [ $status -eq 0 ] || expect_refusal "$scene"
          ;;
        truncated:mp3)
          # A cut MP3 is a shorter MP3: the music ends early.
          [ $status -eq 0 ] || fail "$case_name: exit status $status: $(cat err.txt)"
          ;;
        *)
          expect_refusal "$name"
          ;;
      esac
    done
    ;;
  environment)
    case_name="no sound device"
    SDL_AUDIODRIVER=nosuchdriver run --data "$show"
    expect_refusal "FMOD init error" "sound output"
    case_name="no display"
    SDL_VIDEODRIVER=nosuchdriver run --data "$show" --no-sound
    expect_refusal "No DirectX drivers present" "display"

    case_name="capture directory under a file"
    touch plain
    run --data "$show" --no-sound --capture plain/frames
    expect_refusal "cannot create" "plain/frames"
    if [ "$(id -u)" -ne 0 ]; then
      case_name="read-only capture directory"
      mkdir locked && chmod 555 locked
      run --data "$show" --no-sound --capture locked/frames
      expect_refusal "cannot create" "locked/frames"
    fi

    # A full disk: a small file system of its own where one can be mounted (as root), and
    # always a file-size limit below one frame. Nothing half-written is left.
    mkdir disk
    if mount -t tmpfs -o size=64k tmpfs disk 2>/dev/null; then
      case_name="full tmpfs under captures"
      run --data "$show" --no-sound --capture disk/frames --start 20 --frames 30
      expect_refusal "Cannot write the captured frame" "No space left on device"
      for f in disk/frames/*; do
        case $f in
          *.png) identify "$f" >/dev/null 2>&1 || fail "$case_name: $f is not a whole picture" ;;
          *) fail "$case_name: file left: $f" ;;
        esac
      done
      umount disk
    else
      echo "(no tmpfs could be mounted: the file-size limit stands for a full disk)"
    fi
    case_name="full disk under captures"
    FILE_LIMIT=40 run --data "$show" --no-sound --capture frames --frames 5
    expect_refusal "Cannot write the captured frame" "frame_000000.png" "File too large"
    [ -z "$(ls frames)" ] || fail "$case_name: files left: $(ls frames)"
    case_name="full disk under a trace"
    FILE_LIMIT=300 run --data "$show" --no-sound --trace run.trace --frames 30
    expect_refusal "cannot write" "run.trace"
    [ ! -e run.trace ] && [ ! -e run.trace.part ] || fail "$case_name: files left: $(ls)"
    ;;
  *)
    fail "unknown part $part"
    ;;
esac
[ $failures -eq 0 ] || exit 1
echo "ok: $part"
