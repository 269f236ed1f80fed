#!/usr/bin/env bash
# The command-line scripts as a newcomer meets them: scripts/render-video.sh
# and scripts/run-show.sh given wrong and awkward input, stopped by a closed
# terminal, started twice at once. Every case runs a copy of the scripts in a
# scratch checkout (content linked from the real one), so nothing lands in the
# real checkout, and renders use the given show executable (nothing is built)
# at a tiny size for a second or so of show time.
#
#   tests/e2e/test_e2e_scripts.sh DEMO_EXECUTABLE [CASE...]   all cases, or the named ones
#   tests/e2e/test_e2e_scripts.sh --list                      the names of the cases
#
# Needs Xvfb, xdotool, ffmpeg and ffprobe; no display.
set -euo pipefail
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

CASES=(refused_command_lines help_starts_nothing stalled_show_is_given_up
  output_names_containers_and_permissions leading_zero_seconds damaged_music
  hangup_leaves_nothing one_build_at_a_time)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${CASES[@]}"
  exit 0
fi
DEMO=${1:?usage: test_e2e_scripts.sh DEMO_EXECUTABLE [CASE...]}
DEMO=$(cd "$(dirname "$DEMO")" && pwd)/$(basename "$DEMO")
shift
[ -x "$DEMO" ] || { echo "test_scripts: no executable '$DEMO'" >&2; exit 1; }
unset DEMO_EXECUTABLE RENDER_SECONDS RENDER_STALL_SECONDS DISPLAY
export SDL_AUDIODRIVER=dummy

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/test_scripts.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

# --- helpers ----------------------------------------------------------------
problems=0
problem() {
  echo "  FAILED: $*" >&2
  problems=$((problems + 1))
}
# expect_in TEXT WHAT DESCRIPTION
expect_in() {
  case $1 in
    *"$2"*) ;;
    *) problem "$3: no '$2' in:"$'\n'"$1" ;;
  esac
}

# A checkout of our own: the scripts copied, the content linked (the music
# as asked: "link", "missing" or a file to copy).
make_root() {
  local root=$1 music=${2:-link} f
  mkdir -p "$root/content/shared"
  cp -R "$SOURCE/scripts" "$root/"
  for f in "$SOURCE"/content/*; do
    [ "${f##*/}" = shared ] || ln -s "$f" "$root/content/"
  done
  for f in "$SOURCE"/content/shared/*; do
    [ "${f##*/}" = music.wv ] || ln -s "$f" "$root/content/shared/"
  done
  case $music in
    link) ln -s "$SOURCE/content/shared/music.wv" "$root/content/shared/music.wv" ;;
    missing) ;;
    *) cp "$music" "$root/content/shared/music.wv" ;;
  esac
}

# Stand-ins for what starts things: each leaves a mark and fails.
make_fakes() {
  local bin=$1 marks=$2 tool
  mkdir -p "$bin" "$marks"
  for tool in cmake Xvfb ffmpeg; do
    printf '#!/bin/sh\ntouch %q/%s\nexit 1\n' "$marks" "$tool" >"$bin/$tool"
    chmod +x "$bin/$tool"
  done
}

# Processes that still hold a file under DIR open (an X server, a show, an
# encoder left behind); waits up to five seconds for them to go.
holders() {
  local dir=$1 pid found _
  for _ in $(seq 50); do
    found=""
    for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$dir/*" 2>/dev/null | cut -d/ -f3 | sort -u); do
      found+="$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) (pid $pid)"$'\n'
    done
    [ -z "$found" ] && return 0
    sleep 0.1
  done
  printf '%s' "$found"
}

# What a finished or failed render must not leave: the output or its hidden
# partial file beside it, the pipe's and the X server's folders (in TMPDIR),
# processes.
expect_nothing_left() {
  local out=$1 tmp=$2 what=$3 left
  [ -e "$out" ] && problem "$what: '$out' was written"
  left=$(compgen -G "$(dirname "$out")/.$(basename "$out").*" || true)
  [ -n "$left" ] && problem "$what: a partial file is left: $left"
  left=$(ls -A "$tmp")
  [ -n "$left" ] && problem "$what: left in TMPDIR: $left"
  left=$(holders "$tmp")
  [ -n "$left" ] && problem "$what: processes left running:"$'\n'"$left"
  return 0
}

probe() { ffprobe -v error -count_packets -show_entries "$2" -of default=nw=1 "$1" 2>&1; }

# --- the cases --------------------------------------------------------------

# Everything the script cannot pass on to the show whole, or cannot write, is
# refused with a message before anything is built or started. (An option
# left without its value used to take the appended -capture for it: the show
# never captured and the render waited for ever.)
refused_command_lines() {
  local root=$SCRATCH/root caller=$SCRATCH/caller out status
  make_root "$root"
  make_fakes "$SCRATCH/fakes" "$SCRATCH/marks"
  mkdir -p "$caller"
  local -a cases=(
    "x.mp4 -w 320 -h|-h needs a value"
    "y.mp4 -w|-w needs a value"
    "y.mp4 kelvo -invertmouse|-invertmouse needs a value"
    "y.mp4 -w 0|-w and -h need a whole number of pixels above 0 (got '0' x '480')"
    "y.mp4 -w 320 -h abc|-w and -h need a whole number of pixels above 0 (got '320' x 'abc')"
    "y.mp4 -h -w 320|-w and -h need a whole number of pixels above 0 (got '854' x '-w')"
    "kelvoo|unknown production 'kelvoo' (vire, kelvo, tesk)"
    "kelvoo -w 32|unknown production 'kelvoo'"
    "x.avi kelvo|name the output NAME.mp4 or NAME.mov (MP4) or NAME.mkv (Matroska)"
    "x kelvo|unknown production 'x'"
    "x.mp4 --lossless|FFV1 and FLAC, which belong in Matroska: name the output NAME.mkv"
    "x.MOV --lossless tesk|belong in Matroska"
  )
  local c args message
  for c in "${cases[@]}"; do
    args=${c%%|*}
    message=${c#*|}
    status=0
    # shellcheck disable=SC2086 # the words of the case
    out=$(cd "$caller" && PATH=$SCRATCH/fakes:$PATH RENDER_SECONDS=1 timeout 30 bash "$root/scripts/render-video.sh" $args 2>&1 </dev/null) || status=$?
    [ $status = 1 ] || problem "'$args': status $status instead of 1"
    expect_in "$out" "$message" "'$args'"
    [ -z "$(ls -A "$SCRATCH/marks")" ] || problem "'$args' started $(ls "$SCRATCH/marks")"
    [ -z "$(ls -A "$caller")" ] || problem "'$args' left $(ls -A "$caller")"
    rm -f "$SCRATCH/marks"/*
  done
  status=0
  out=$(cd "$caller" && PATH=$SCRATCH/fakes:$PATH RENDER_SECONDS=1x timeout 30 bash "$root/scripts/render-video.sh" y.mp4 2>&1 </dev/null) || status=$?
  [ $status = 1 ] || problem "RENDER_SECONDS=1x: status $status"
  expect_in "$out" "RENDER_SECONDS must be a whole number of seconds above 0 (got '1x')" "RENDER_SECONDS=1x"
  [ -z "$(ls -A "$SCRATCH/marks")" ] || problem "RENDER_SECONDS=1x started $(ls "$SCRATCH/marks")"
}

# --help prints the script's own usage, starts nothing, writes nothing.
help_starts_nothing() {
  local root=$SCRATCH/root caller=$SCRATCH/caller out status script
  make_root "$root"
  make_fakes "$SCRATCH/fakes" "$SCRATCH/marks"
  mkdir -p "$caller"
  for script in "render-video.sh --help" "render-video.sh out.mp4 kelvo --HELP" "run-show.sh --help" "run-show.sh tesk --help"; do
    status=0
    # shellcheck disable=SC2086
    out=$(cd "$caller" && PATH=$SCRATCH/fakes:$PATH timeout 30 bash "$root/scripts/"$script 2>&1 </dev/null) || status=$?
    [ $status = 0 ] || problem "$script: status $status instead of 0"
    [ "${out:0:7}" = "usage: " ] || problem "$script: the output does not begin with 'usage: ':"$'\n'"$out"
    expect_in "$out" "usage: ${script%% *} [" "$script"
    [ -z "$(ls -A "$SCRATCH/marks")" ] || problem "$script started $(ls "$SCRATCH/marks")"
    [ -z "$(ls -A "$caller")" ] || problem "$script wrote $(ls -A "$caller")"
    [ ! -e "$root/out" ] || problem "$script wrote $(ls -A "$root/out")"
    [ ! -e "$root/build" ] || problem "$script made build/"
    rm -f "$SCRATCH/marks"/*
  done
}

# A show that never draws a frame (here one that starts and then sleeps) is
# given up on after RENDER_STALL_SECONDS, with a message, leaving nothing.
stalled_show_is_given_up() {
  local tmp=$SCRATCH/tmp out status began
  mkdir -p "$tmp"
  printf '#!/bin/sh\necho "[00000000][demo]: Started"\nexec sleep 600\n' >"$SCRATCH/sleeper"
  chmod +x "$SCRATCH/sleeper"
  began=$SECONDS
  status=0
  out=$(cd "$SCRATCH" && TMPDIR=$tmp DEMO_EXECUTABLE=$SCRATCH/sleeper RENDER_STALL_SECONDS=3 RENDER_SECONDS=1 \
    timeout 60 bash "$SOURCE/scripts/render-video.sh" stalled.mp4 kelvo -w 32 -h 18 2>&1 </dev/null) || status=$?
  [ $status = 1 ] || problem "status $status instead of 1"
  expect_in "$out" "render-video: the show drew no new frame for 3 s (frame none of 60); giving up, nothing was written to '$SCRATCH/stalled.mp4'" "stalled"
  [ $((SECONDS - began)) -lt 20 ] || problem "it took $((SECONDS - began)) s to give up"
  expect_nothing_left "$SCRATCH/stalled.mp4" "$tmp" "stalled"
}

# A relative output is taken from the caller's directory and named in full;
# the name's extension chooses the container; the file gets the mode a new
# file gets under the caller's umask.
output_names_containers_and_permissions() {
  local root=$SCRATCH/root caller=$SCRATCH/caller out status info left
  make_root "$root"
  mkdir -p "$caller/sub"
  local -a cases=(
    # output|umask|mode|container (ffprobe format_name)|major brand
    "rel.mov|027|640|mov,mp4,m4a,3gp,3g2,mj2|TAG:major_brand=isom"
    "sub/x.MKV|002|664|matroska,webm|"
    "sub/y.mp4|077|600|mov,mp4,m4a,3gp,3g2,mj2|TAG:major_brand=isom"
  )
  local c name mask mode format brand
  for c in "${cases[@]}"; do
    IFS='|' read -r name mask mode format brand <<<"$c"
    status=0
    out=$(cd "$caller" && umask "$mask" && RENDER_SECONDS=1 DEMO_EXECUTABLE=$DEMO \
      timeout 120 bash "$root/scripts/render-video.sh" "$name" kelvo -w 32 -h 18 2>&1 </dev/null) || status=$?
    [ $status = 0 ] || { problem "$name: status $status:"$'\n'"$out"; continue; }
    expect_in "$out" "-> $caller/$name" "$name: the announcement names the full path"
    expect_in "$out" "render-video: done in" "$name"
    expect_in "$out" ": $caller/$name (" "$name: the closing line names the full path"
    [ -f "$caller/$name" ] || { problem "$name: not in the caller's directory"; continue; }
    [ -e "$root/$name" ] && problem "$name: written into the checkout"
    [ "$(stat -c %a "$caller/$name")" = "$mode" ] || problem "$name: mode $(stat -c %a "$caller/$name") under umask $mask, not $mode"
    info=$(probe "$caller/$name" "format=format_name:format_tags=major_brand:stream=codec_name,nb_read_packets")
    expect_in "$info" "format_name=$format" "$name: container"
    [ -n "$brand" ] && expect_in "$info" "$brand" "$name: MP4 brand"
    expect_in "$info" "codec_name=h264" "$name: video codec"
    expect_in "$info" "codec_name=aac" "$name: audio codec"
    expect_in "$info" "nb_read_packets=60" "$name: frames"
  done
  left=$(find "$root" -mindepth 1 -maxdepth 1 ! -name content ! -name scripts)
  [ -z "$left" ] || problem "the checkout got $left"
}

# RENDER_SECONDS is a decimal number, leading zeros or not ("08" used to be a
# shell error, "010" eight seconds).
leading_zero_seconds() {
  local out status info
  status=0
  out=$(cd "$SCRATCH" && RENDER_SECONDS=08 DEMO_EXECUTABLE=$DEMO \
    timeout 120 bash "$SOURCE/scripts/render-video.sh" "$SCRATCH/eight.mp4" kelvo -w 32 -h 18 2>&1 </dev/null) || status=$?
  [ $status = 0 ] || { problem "status $status:"$'\n'"$out"; return 0; }
  expect_in "$out" "kelvo, 480 frames (8 s at 60 frames per second), 32x18" "the announcement"
  info=$(probe "$SCRATCH/eight.mp4" "stream=codec_type,nb_read_packets")
  expect_in "$info" "nb_read_packets=480" "frames in the file"
}

# A music file that cannot be read gives a silent video with a warning, as a
# missing one does, instead of no video at all.
damaged_music() {
  local root=$SCRATCH/root out status volume
  head -c 3000 /dev/urandom >"$SCRATCH/noise.wv"
  printf 'wvpk' | dd of="$SCRATCH/noise.wv" conv=notrunc status=none
  make_root "$root" "$SCRATCH/noise.wv"
  status=0
  out=$(cd "$SCRATCH" && RENDER_SECONDS=1 DEMO_EXECUTABLE=$DEMO \
    timeout 120 bash "$root/scripts/render-video.sh" "$SCRATCH/silent.mp4" kelvo -w 32 -h 18 2>&1 </dev/null) || status=$?
  [ $status = 0 ] || { problem "status $status:"$'\n'"$out"; return 0; }
  expect_in "$out" "render-video: warning: content/shared/music.wv cannot be read as music (damaged?); the video will be silent" "the warning"
  expect_in "$(probe "$SCRATCH/silent.mp4" "stream=codec_type,nb_read_packets")" "nb_read_packets=60" "frames"
  volume=$(ffmpeg -v info -i "$SCRATCH/silent.mp4" -map 0:a -af volumedetect -f null - 2>&1 | grep max_volume || true)
  expect_in "$volume" "max_volume: -91.0 dB" "silence"
}

# Closing the terminal sends HUP to every process of the render: the X
# server, the show, the encoder, the scripts. All of them go, and with them
# the temporary folders and the partial file. Tried at a few moments.
hangup_leaves_nothing() {
  local tmp=$SCRATCH/tmp out=$SCRATCH/hup.mp4 try pid group status _
  mkdir -p "$tmp"
  for try in 30 90 150; do
    TMPDIR=$tmp RENDER_SECONDS=60 DEMO_EXECUTABLE=$DEMO setsid bash "$SOURCE/scripts/render-video.sh" "$out" kelvo -w 32 -h 18 \
      </dev/null >"$SCRATCH/hup.log" 2>&1 &
    pid=$!
    # Into the render: its show has saved that many frames.
    for _ in $(seq 600); do
      grep -qs "saving frame $try\$" "$tmp"/*/log && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    group=$(cut -d' ' -f5 "/proc/$pid/stat" 2>/dev/null || true) # setsid made it a group of its own
    if [ -z "$group" ] || ! grep -qs "saving frame $try\$" "$tmp"/*/log; then
      problem "after frame $try: the render did not get there:"$'\n'"$(cat "$SCRATCH/hup.log")"
      kill -KILL -- "-$group" 2>/dev/null || true
      wait "$pid" || true
      continue
    fi
    kill -HUP -- "-$group"
    status=0
    wait "$pid" || status=$?
    [ $status != 0 ] || problem "after frame $try: status 0 after HUP"
    expect_nothing_left "$out" "$tmp" "HUP after frame $try"
    # Whatever is left would spoil the next try.
    kill -KILL -- "-$group" 2>/dev/null || true
    rm -rf "${tmp:?}"/* "$SCRATCH"/.hup.mp4.* "$out"
  done
}

# Two renders that both need a build build one after the other: the build
# (a stand-in cmake that takes a second and fails) never runs twice at once.
one_build_at_a_time() {
  local root=$SCRATCH/root bin=$SCRATCH/bin log=$SCRATCH/builds.log a b status_a status_b out
  make_root "$root"
  mkdir -p "$bin"
  cat >"$bin/cmake" <<EOF
#!/bin/sh
if [ "\$1" = --build ]; then
  echo "start \$\$" >>'$log'
  sleep 1
  echo "end \$\$" >>'$log'
  exit 1
fi
# configuring: -S source -B dir
while [ \$# -gt 0 ]; do [ "\$1" = -B ] && { mkdir -p "\$2"; touch "\$2/CMakeCache.txt"; }; shift; done
EOF
  chmod +x "$bin/cmake"
  (cd "$SCRATCH" && PATH=$bin:$PATH RENDER_SECONDS=1 timeout 60 bash "$root/scripts/render-video.sh" a.mp4 kelvo >"$SCRATCH/a.log" 2>&1 </dev/null) &
  a=$!
  (cd "$SCRATCH" && PATH=$bin:$PATH RENDER_SECONDS=1 timeout 60 bash "$root/scripts/render-video.sh" b.mp4 kelvo >"$SCRATCH/b.log" 2>&1 </dev/null) &
  b=$!
  status_a=0 status_b=0
  wait "$a" || status_a=$?
  wait "$b" || status_b=$?
  out=$(cat "$SCRATCH/a.log" "$SCRATCH/b.log")
  if [ $status_a != 1 ] || [ $status_b != 1 ]; then
    problem "statuses $status_a and $status_b instead of 1 and 1:"$'\n'"$out"
  fi
  expect_in "$out" "render-video: the build failed; nothing was rendered" "the failed build"
  expect_in "$out" "setup: waiting for another build in $root/build to finish" "the wait"
  local order
  order=$(cut -d' ' -f1 "$log" | tr '\n' ' ')
  [ "$order" = "start end start end " ] || problem "the builds ran as: $order"
}

# --- running them -------------------------------------------------------------
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${CASES[@]}")
failed=()
for name in "${selected[@]}"; do
  [[ " ${CASES[*]} " == *" $name "* ]] || { echo "test_scripts: no case '$name'" >&2; exit 1; }
  echo "=== $name"
  before=$problems
  rm -rf "${SCRATCH:?}"/*
  "$name"
  if [ $problems = "$before" ]; then echo "ok: $name"; else failed+=("$name"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test_scripts: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test_scripts: all ${#selected[@]} passed"
