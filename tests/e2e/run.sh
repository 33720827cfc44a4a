#!/usr/bin/env bash
# run.sh CASE ZFDEMO MAKE_MP3 TESTDATA SHOW: one end-to-end case in a fresh directory. SHOW is
# the generated show.
set -uo pipefail
case_name=$1
zfdemo=$2
make_mp3=$3
testdata=$4
show=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }
# The show's scene directories, without its soundtrack, in the current directory.
link_scenes() { for d in "$show"/scena*; do ln -s "$d" .; done; }
# The rows of a --benchmark report of 90 frames from 18 s (3 s of scene 1 alone, then scene 2
# over it): each row's parts add up to its milliseconds per frame, its rate is their inverse,
# and the rows add up to the show's.
check_report_rows() {
  awk '$1 ~ /^(scena[1-8]|show)$/ {
         rows[$1] = 1; parts = $5 + $6 + $7 + $8 + $9
         if (parts - $4 > 0.006 || $4 - parts > 0.006) { print "parts of " $1 ": " parts " vs " $4; bad = 1 }
         if ($3 * $4 < 990 || $3 * $4 > 1010) { print "rate of " $1 ": " $3 " x " $4; bad = 1 }
         if ($1 != "show") frames += $2; else shown = $2 }
       END { if (!rows["scena1"] || !rows["scena2"] || !rows["show"]) { print "rows missing"; bad = 1 }
             if (frames != 90 || shown != 90) { print "frames " frames " / " shown; bad = 1 }
             exit bad }' "$1" >check.txt || fail "$(cat check.txt) in $(cat "$1")"
}
# Mean brightness of a picture, 0..1.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

case $case_name in
  plays_show)
    link_scenes
    out=$("$zfdemo" --no-dialog --windowed --no-sound --fps 60 --frames 120 2>err.txt)
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    echo "$out" | grep -Eq '^[0-9]*\.[0-9] fps$' || fail "no frame rate on stdout: '$out'"
    ;;
  missing_soundtrack)
    "$zfdemo" --no-dialog --windowed --fps 60 --frames 10 >out.txt 2>err.txt
    status=$?
    [ $status -ne 0 ] || fail "a missing soundtrack exited with 0"
    grep -q "FMOD error: sound module not found" err.txt || fail "message: $(cat err.txt)"
    ;;
  bad_options)
    for args in "--bogus" "--mode 12x" "--fps" "--frames -3" "--device 99x"; do
      # shellcheck disable=SC2086
      "$zfdemo" $args >out.txt 2>err.txt
      status=$?
      [ $status -eq 2 ] || fail "'$args' exited with $status"
      grep -q "^usage: zfdemo" err.txt || fail "'$args' printed no usage"
      [ "$(grep -c '^zfdemo: ' err.txt)" -eq 1 ] || fail "'$args' error is not one line"
    done
    "$zfdemo" --no-dialog --mode 123x45x32 --no-sound >out.txt 2>err.txt
    [ $? -eq 2 ] || fail "an unknown mode was accepted"
    ;;
  plays_soundtrack)
    link_scenes
    "$make_mp3" fby.mp3 3 || fail "cannot make the MP3"
    # The disk driver at its own pace (real time): without a delay it would flood the file with
    # silence while the scenes load, faster than any check could read it.
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
    "$zfdemo" --no-dialog --windowed --frames 120 >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    [ -s audio.raw ] || fail "no audio written"
    # The written samples must carry the tone: count the non-silent 16-bit samples.
    loud=$(od -An -v -td2 -w2 audio.raw | awk '$1 > 2000 || $1 < -2000 { n++ } END { print n + 0 }')
    [ "$loud" -gt 10000 ] || fail "the audio written is silence ($loud loud samples)"
    ;;
  list_devices)
    out=$("$zfdemo" --list-devices) || fail "exit status $?"
    echo "$out" | grep -q "^device 0: ZF Software Rasteriser" || fail "$out"
    echo "$out" | grep -q "^  640x480x32$" || fail "no 640x480x32: $out"
    echo "$out" | grep -q "^  1920x1080x16$" || fail "no 1920x1080x16: $out"
    ;;
  capture_frames)
    link_scenes
    "$zfdemo" --no-dialog --windowed --mode 640x480x16 --no-sound --fps 30 --frames 5 \
      --capture frames >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    [ "$(ls frames | wc -l)" -eq 5 ] || fail "expected 5 frames: $(ls frames)"
    # The PNG header's size fields: width and height as big-endian words at bytes 16..23.
    size=$(od -An -tu1 -j16 -N8 frames/frame_000004.png | tr -s ' ' | sed 's/^ //')
    [ "$size" = "0 0 2 128 0 0 1 224" ] || fail "frame size bytes: $size"
    ;;
  relative_outputs)
    # Relative --capture and --trace paths name places under the starting
    # directory, even though the program changes into --data first.
    mkdir data
    (cd data && link_scenes)
    "$zfdemo" --data data --no-dialog --windowed --no-sound --fps 30 --frames 3 \
      --capture frames --trace run.trace >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    [ "$(ls frames 2>/dev/null | wc -l)" -eq 3 ] || fail "no 3 frames under the start: $(ls -R)"
    [ -s run.trace ] || fail "no trace under the start: $(ls -R)"
    [ -z "$(ls data | grep -v '^scena')" ] || fail "outputs landed in the data directory: $(ls data)"
    ;;
  convert_image)
    # Pictures written by other tools decode through our loaders to the same pixels.
    for pair in "pcx-generated/netpbm_rgb24_17x11.pcx pcx-generated/netpbm_rgb24_17x11.png" \
                "pcx/image-rs/256-palette.pcx pcx/image-rs/256-palette.pcx.reference.png" \
                "jpeg-generated/gray_q95_33x9.jpg jpeg-generated/gray_q95_33x9.djpeg-decoded.png"; do
      set -- $pair
      "$zfdemo" --convert-image "$testdata/$1" out.png 2>err.txt || fail "$1: $(cat err.txt)"
      diff=$(compare -metric AE out.png "$testdata/$2" null: 2>&1)
      [ "$diff" = "0" ] || fail "$1 differs from $2 in $diff pixels"
    done
    # A file that is not there, and a broken one: a message and a non-zero status.
    "$zfdemo" --convert-image missing.jpg out.png 2>err.txt && fail "a missing file converted"
    grep -q "file not found" err.txt || fail "missing file message: $(cat err.txt)"
    head -c 300 "$testdata/jpeg-generated/restart1_420_q75_256x128.jpg" > broken.jpg
    printf 'garbage' > broken.pcx
    for f in broken.jpg broken.pcx; do
      "$zfdemo" --convert-image $f out.png >out.txt 2>err.txt
      status=$?
      [ $status -ne 0 ] && [ $status -lt 128 ] || fail "$f: exit status $status"
      grep -q "$f" err.txt || fail "$f: the message does not name the file: $(cat err.txt)"
    done
    ;;
  record_video)
    "$make_mp3" fby.mp3 5 || fail "cannot make the MP3"
    link_scenes
    "$zfdemo" --record out.mp4 --mode 320x240x32 --fps 30 --seconds 3 >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    [ -s out.mp4 ] && [ ! -e out.mp4.part ] || fail "files: $(ls)"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames -of csv=p=0 out.mp4)
    [ "$frames" = 90 ] || fail "$frames video frames"
    # 3 s of stereo 16-bit sound at 44.1 kHz, give or take one video frame (1470 samples).
    bytes=$(ffmpeg -v error -i out.mp4 -map 0:a:0 -f s16le -ac 2 - | wc -c)
    samples=$((bytes / 4))
    [ $samples -ge $((132300 - 1470)) ] && [ $samples -le $((132300 + 1470)) ] ||
      fail "$samples sound samples"
    # The progress line is rewritten in place and ends at the total.
    grep -q $'\r' err.txt || fail "no progress line: $(cat err.txt)"
    tr '\r' '\n' < err.txt | grep -q '^90/90 frames, .*x real time, 0:00 left' ||
      fail "progress: $(cat err.txt)"
    "$zfdemo" --record quiet.mkv --mode 320x240x16 --frames 10 --quiet >out.txt 2>err.txt
    [ $? -eq 0 ] && [ ! -s err.txt ] || fail "--quiet printed: $(cat err.txt)"
    ;;
  record_matches_capture)
    "$make_mp3" fby.mp3 5 || fail "cannot make the MP3"
    link_scenes
    "$zfdemo" --no-dialog --windowed --no-sound --mode 640x480x32 --fps 30 --frames 46 \
      --capture frames >out.txt 2>err.txt || fail "capture: $(cat err.txt)"
    "$zfdemo" --record out.mkv --codec ffv1 --mode 640x480x32 --fps 30 --frames 90 --quiet \
      2>err.txt || fail "record: $(cat err.txt)"
    ffmpeg -v error -i out.mkv -vf 'select=eq(n\,45)' -frames:v 1 -pix_fmt rgb24 f45.png ||
      fail "no frame 45"
    diff=$(compare -metric AE f45.png frames/frame_000045.png null: 2>&1)
    [ "$diff" = "0" ] || fail "frame 45 differs from the capture in $diff pixels"
    ;;
  record_scene)
    # One scene on its own, recorded: its frames, and no sound track.
    "$zfdemo" --play-scene "$show/scena7" --record scene.mkv --mode 320x240x32 --seconds 1 \
      --quiet 2>err.txt || fail "record: $(cat err.txt)"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames -of csv=p=0 scene.mkv)
    [ "$frames" = 30 ] || fail "$frames video frames"
    [ -z "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 scene.mkv)" ] ||
      fail "a scene recording has a sound track"
    ffmpeg -v error -i scene.mkv -vf 'select=eq(n\,29)' -frames:v 1 last.png || fail "no frame 29"
    level=$(brightness last.png)
    awk -v l="$level" 'BEGIN { exit !(l > 0.01) }' || fail "frame 29 is black ($level)"
    ;;
  record_cut)
    # The tone starts at 2 s; recording from 1.5 s, it must start 0.5 s in, with frame 15.
    "$make_mp3" fby.mp3 4 2 || fail "cannot make the MP3"
    link_scenes
    "$zfdemo" --record cut.mkv --mode 320x240x32 --fps 30 --start 1.5 --seconds 1 --quiet \
      2>err.txt || fail "record: $(cat err.txt)"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames -of csv=p=0 cut.mkv)
    [ "$frames" = 30 ] || fail "$frames video frames"
    ffmpeg -v error -i cut.mkv -map 0:a:0 -f s16le -ac 2 sound.raw || fail "no sound"
    samples=$(($(stat -c %s sound.raw) / 4))
    [ $samples -ge $((44100 - 1470)) ] && [ $samples -le $((44100 + 1470)) ] ||
      fail "$samples sound samples"
    onset=$(od -An -v -td2 -w4 sound.raw |
      awk '$1 > 2000 || $1 < -2000 { print NR - 1; exit }')
    [ -n "$onset" ] || fail "no tone in the sound"
    [ "$onset" -ge $((22050 - 1470)) ] && [ "$onset" -le $((22050 + 1470)) ] ||
      fail "the tone starts at sample $onset, not 22050"
    ;;
  record_failures)
    "$make_mp3" fby.mp3 30 || fail "cannot make the MP3"
    link_scenes
    for args in "--record missing/out.mkv" "--record out.mkv --codec nosuchcodec" \
                "--record out.xyz" "--record out.mp4 --codec ffv1"; do
      # shellcheck disable=SC2086
      "$zfdemo" $args --mode 320x240x32 --frames 10 >out.txt 2>err.txt
      status=$?
      [ $status -eq 1 ] || fail "'$args' exited with $status"
      [ "$(grep -c '^zfdemo: ' err.txt)" -eq 1 ] || fail "'$args' message: $(cat err.txt)"
      [ -z "$(ls | grep -v -e '^fby.mp3$' -e '^out.txt$' -e '^err.txt$' -e '^scena')" ] ||
        fail "'$args' left files: $(ls)"
    done
    # A full disk, here a file-size limit of 200 KB: a message, status 1, no file.
    (ulimit -f 200; "$zfdemo" --record full.mkv --codec ffv1 --mode 640x480x32 --seconds 20 \
      --quiet >out.txt 2>err.txt)
    status=$?
    [ $status -eq 1 ] || fail "full disk: exit status $status: $(cat err.txt)"
    grep -q "^zfdemo: cannot write .*full.mkv" err.txt || fail "full disk message: $(cat err.txt)"
    [ ! -e full.mkv ] && [ ! -e full.mkv.part ] || fail "full disk left files: $(ls)"
    # No soundtrack: the show's own message.
    rm fby.mp3
    "$zfdemo" --record out.mkv --mode 320x240x32 --frames 10 >out.txt 2>err.txt
    [ $? -eq 1 ] || fail "a missing soundtrack was recorded"
    grep -q "FMOD error: sound module not found" err.txt || fail "message: $(cat err.txt)"
    [ ! -e out.mkv ] || fail "a file without its soundtrack"
    # Contradicting options are a bad command line.
    for args in "--record a.mkv --frames 3 --seconds 1" "--record a.mkv --capture d" \
                "--codec ffv1" "--record a.mkv --crf 99"; do
      # shellcheck disable=SC2086
      "$zfdemo" $args >out.txt 2>err.txt
      [ $? -eq 2 ] || fail "'$args' was accepted"
    done
    ;;
  installed_show)
    # Installed into a prefix, the player finds its show from its own place, from anywhere.
    build=$(dirname "$zfdemo")
    cmake --install "$build" --prefix "$work/prefix" >install.txt 2>&1 || fail "install: $(tail -5 install.txt)"
    for f in bin/zfdemo bin/showgen share/applications/zfdemo.desktop \
             share/icons/hicolor/32x32/apps/zfdemo.png share/man/man6/zfdemo.6 \
             share/zfdemo/show/fby.mp3 share/zfdemo/show/scena1; do
      [ -e "prefix/$f" ] || fail "not installed: $f"
    done
    # The PNG header's size fields: 32 x 32.
    size=$(od -An -tu1 -j16 -N8 prefix/share/icons/hicolor/32x32/apps/zfdemo.png | tr -s ' ' | sed 's/^ //')
    [ "$size" = "0 0 0 32 0 0 0 32" ] || fail "icon size bytes: $size"
    mkdir elsewhere && cd elsewhere
    "$work/prefix/bin/zfdemo" --no-dialog --windowed --no-sound --fps 30 --frames 5 \
      --capture "$work/elsewhere/frames" >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    [ "$(ls frames | wc -l)" -eq 5 ] || fail "expected 5 frames: $(ls frames)"
    grep -q "no show files" err.txt && fail "the installed show was not found: $(cat err.txt)"
    # Moved away from its show, the player says where it looked.
    mkdir "$work/moved" && cp "$work/prefix/bin/zfdemo" "$work/moved/zfdemo"
    "$work/moved/zfdemo" --no-dialog --windowed --no-sound --fps 30 --frames 2 >out.txt 2>err.txt
    grep -q "no show files .* in $work/elsewhere nor in $work/share/zfdemo/show" err.txt ||
      fail "where it looked: $(cat err.txt)"
    ;;
  help)
    out=$("$zfdemo" --help) || fail "exit status $?"
    # Every option the parser knows has its own line.
    for opt in --data --windowed --fullscreen --mode --device --no-sound --no-dialog --vsync \
               --no-vsync --fps --frames --start --loop --capture --trace --benchmark \
               --present --threads --list-devices --inspect-scene --play-scene --scene-seconds --convert-image \
               --verbose --help --version; do
      [ "$(echo "$out" | grep -c -- "^  $opt ")" -eq 1 ] || fail "no line of its own for $opt"
    done
    ;;
  benchmark_report)
    link_scenes
    "$zfdemo" --benchmark --mode 320x240x32 --threads 2 --start 18 --frames 90 >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    head -1 out.txt | grep -q "^benchmark: 320x240x32, device 0 (ZF Software Rasteriser), 2 rasteriser threads, 30 fps steps, frames not presented$" ||
      fail "header: $(head -1 out.txt)"
    tail -1 out.txt | grep -Eq '^[0-9]*\.[0-9] fps$' || fail "last line: $(tail -1 out.txt)"
    grep -q "^peak resident memory: [0-9]*\.[0-9] MB$" out.txt || fail "no memory line"
    check_report_rows out.txt
    ;;
  benchmark_gl)
    # The same report from the GL device, on Mesa's llvmpipe without a graphics card: llvmpipe
    # with the threads asked for, and the device's drawing in the raster column.
    export EGL_PLATFORM=surfaceless GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1
    "$zfdemo" --list-devices >devices.txt || fail "--list-devices: exit status $?"
    grep -q "^device 1: " devices.txt || { echo "skipped: no GL device"; exit 77; }
    link_scenes
    "$zfdemo" --benchmark --device 1 --mode 320x240x32 --threads 2 --start 18 --frames 90 \
      >out.txt 2>err.txt
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    head -1 out.txt | grep -q "^benchmark: 320x240x32, device 1 (llvmpipe .*), 2 rasteriser threads, 30 fps steps, frames not presented$" ||
      fail "header: $(head -1 out.txt)"
    check_report_rows out.txt
    awk '$1 ~ /^scena[12]$/ && !($8 > 0) { print "no drawing time in " $1; bad = 1 }
         END { exit bad }' out.txt >check.txt || fail "$(cat check.txt) in $(cat out.txt)"
    ;;
  whole_show)
    # The whole show at the low resolution and a fixed step ends by itself at its end.
    out=$("$zfdemo" --data "$show" --no-dialog --windowed --mode 320x240x32 --fps 30 --no-sound \
      2>err.txt)
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(cat err.txt)"
    echo "$out" | grep -Eq '^[0-9]*\.[0-9] fps$' || fail "no frame rate on stdout: '$out'"
    ;;
  whole_show_silent)
    # The whole show at the low resolution and a fixed step without sound: it ends by itself.
    out=$("$zfdemo" --data "$show" --no-dialog --windowed --mode 320x240x32 --fps 30 --no-sound \
      2>err.txt)
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(tail -20 err.txt)"
    echo "$out" | grep -Eq '^[0-9]*\.[0-9] fps$' || fail "no frame rate on stdout: '$out'"
    ! grep -q -e "Sanitizer" -e "runtime error" err.txt || fail "sanitizer report: $(head -40 err.txt)"
    ;;
  play_scene)
    # Each generated scene on its own, and a real file without camera or lights.
    for target in "$show"/scena1 "$show"/scena2 "$show"/scena3 "$show"/scena4 "$show"/scena5 \
                  "$show"/scena6 "$show"/scena7 "$show"/scena8 \
                  "$testdata/3ds/glscene/teapot.3ds" "$testdata/3ds/assimp/test1.3ds"; do
      rm -rf frames
      "$zfdemo" --play-scene "$target" --no-dialog --windowed --mode 320x240x32 --fps 30 \
        --frames 40 --capture frames >out.txt 2>err.txt
      status=$?
      [ $status -eq 0 ] || fail "$target: exit status $status: $(cat err.txt)"
      [ "$(ls frames | wc -l)" -eq 40 ] || fail "$target: expected 40 frames"
      level=$(brightness frames/frame_000039.png)
      awk -v l="$level" 'BEGIN { exit !(l > 0.01) }' || fail "$target: frame 39 is black ($level)"
    done
    "$zfdemo" --play-scene "$testdata/3ds/o3dv/wrong.3ds" --no-dialog --fps 30 --frames 2 \
      >out.txt 2>err.txt
    [ $? -eq 1 ] || fail "a broken scene did not end with status 1"
    grep -q "wrong.3ds" err.txt || fail "broken scene message: $(cat err.txt)"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
