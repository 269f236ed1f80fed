#!/usr/bin/env bash
# Renders a production to a video file with its music, at the speed the
# frames can be drawn. The show runs in capture mode on a virtual X server
# (scripts/headless.sh): every frame of show time is drawn at a fixed 60
# frames per second, and with DEMO_VIDEO_OUT the show writes each frame's
# pixels as raw video into a pipe that ffmpeg reads and encodes while the next
# frame is drawn. No image file per frame, no process per frame.
#
#   render-video.sh [OUTPUT] [--lossless] [show arguments...]
#
# OUTPUT       NAME.mp4 or NAME.mov (MP4), NAME.mkv (Matroska), relative to
#              the current directory; default: out/<production>.mp4 in the
#              checkout (.mkv with --lossless)
# --lossless   FFV1 (RGB) and FLAC in Matroska: every frame exactly the pixels
#              the show drew (the PNG files of -capture, bit for bit)
# show args    a production keyword (vire, kelvo, tesk) and -w N / -h N
#              (default 854 x 480); an odd size is padded to even with a
#              black line for H.264
# --help       prints the usage
# RENDER_SECONDS  how much show time to render; default: the whole default
#              show (70 s), 11 s of kelvo, 30 s of tesk
# RENDER_STALL_SECONDS  how long to wait for the show's next frame before
#              giving up (default 30)
# DEMO_EXECUTABLE another executable (nothing is built then)
#
# Default output: H.264 (x264 -preset veryfast -crf 18, yuv420p) and AAC in
# MP4 with its index at the front. Frame N shows show time N/60 and sits at
# N/60 s in the file; the music starts at 0 and is cut to the frames' length.
# The file is written under a temporary name and renamed only when complete.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CALLER_DIR=$PWD
cd "$ROOT"
MUSIC=content/shared/music.wv

say() { echo "render-video: $*"; }
fail() { echo "render-video: $*" >&2; exit 1; }

usage() {
  cat <<'EOF'
usage: render-video.sh [OUTPUT] [--lossless] [vire | kelvo | tesk] [-w N] [-h N]
Renders a production to a video file with its music, on a virtual X server.
  OUTPUT      NAME.mp4 or NAME.mov: H.264 + AAC in MP4; NAME.mkv: Matroska
              (default: out/<production>.mp4 in the checkout)
  --lossless  FFV1 (RGB) + FLAC in Matroska, the frames exactly as drawn
              (default: out/<production>.mkv)
  -w N, -h N  the window's width and height in pixels (default 854 x 480)
Environment: RENDER_SECONDS (seconds of show time to render; default the
whole production), RENDER_STALL_SECONDS (give up when the show draws no new
frame for that long; default 30), DEMO_EXECUTABLE (use that executable
instead of building build/demo).
EOF
}

# A whole decimal number above 0, leading zeros allowed ("08" is 8): prints
# the number, or returns 1.
positive_number() {
  [[ $1 =~ ^0*([0-9]{1,9})$ ]] && [ $((10#${BASH_REMATCH[1]})) -gt 0 ] || return 1
  echo $((10#${BASH_REMATCH[1]}))
}

# --- arguments --------------------------------------------------------------
# All of them are checked before anything is built or started.
for arg in "$@"; do
  if [ "${arg,,}" = --help ]; then
    usage
    exit 0
  fi
done
lossless=0
args=()
for arg in "$@"; do
  if [ "$arg" = --lossless ]; then lossless=1; else args+=("$arg"); fi
done
output=""
if [ ${#args[@]} -gt 0 ]; then
  case "${args[0],,}" in
    vire | kelvo | tesk | -*) ;;
    */* | *.*) output=${args[0]}; args=("${args[@]:1}") ;;
    *) fail "unknown production '${args[0]}' (vire, kelvo, tesk); an output file needs an extension (NAME.mp4, NAME.mov, NAME.mkv). Nothing was rendered" ;;
  esac
fi

# The words as the show reads them: case-insensitively, the last one winning.
# The script appends -capture, which an option left without its value would
# take for its value: the show would never capture.
production=vire
width=854
height=480
for ((i = 0; i < ${#args[@]}; i++)); do
  word=${args[i],,}
  case $word in
    vire | kelvo | tesk) production=$word ;;
    -w | -h | -invertmouse)
      [ $((i + 1)) -lt ${#args[@]} ] || fail "${args[i]} needs a value; nothing was rendered"
      i=$((i + 1))
      case $word in
        -w) width=${args[i]} ;;
        -h) height=${args[i]} ;;
      esac
      ;;
  esac
done
# Capture mode is what the video path draws with; the script adds it itself.
show_args=()
for arg in ${args[@]+"${args[@]}"}; do
  [ "${arg,,}" = -capture ] || show_args+=("$arg")
done
width_word=$width height_word=$height
if ! width=$(positive_number "$width_word") || ! height=$(positive_number "$height_word"); then
  fail "-w and -h need a whole number of pixels above 0 (got '$width_word' x '$height_word'); nothing was rendered"
fi

. "$ROOT/scripts/lib/timeline.sh"
seconds=$(video_seconds "$production")
seconds=$(positive_number "${RENDER_SECONDS:-$seconds}") ||
  fail "RENDER_SECONDS must be a whole number of seconds above 0 (got '${RENDER_SECONDS:-}')"
frames=$((seconds * 60))
stall_seconds=$(positive_number "${RENDER_STALL_SECONDS:-30}") ||
  fail "RENDER_STALL_SECONDS must be a whole number of seconds above 0 (got '${RENDER_STALL_SECONDS:-}')"

# The output, from the caller's directory; its name chooses the container.
if [ $lossless = 1 ]; then ext=mkv; else ext=mp4; fi
output=${output:-$ROOT/out/$production.$ext}
case $output in
  /*) ;;
  *) output=$CALLER_DIR/$output ;;
esac
[ -d "$output" ] && fail "'$output' is a directory; name the video file"
name=${output##*/}
extension=""
[[ $name == *.* ]] && extension=${name##*.}
if [ -e "$output" ] && [ ! -f "$output" ]; then
  # A device or a pipe: the codecs' own container.
  if [ $lossless = 1 ]; then container=matroska; else container=mp4; fi
else
  case ${extension,,} in
    mp4 | mov)
      [ $lossless = 1 ] && fail "--lossless writes FFV1 and FLAC, which belong in Matroska: name the output NAME.mkv (got '$name')"
      container=mp4
      ;;
    mkv) container=matroska ;;
    *) fail "cannot tell the container from '$name': name the output NAME.mp4 or NAME.mov (MP4) or NAME.mkv (Matroska)" ;;
  esac
fi

# --- tools and the show -----------------------------------------------------
if [ -z "${DEMO_EXECUTABLE:-}" ]; then
  # Only the show and the music generator: the test suite is not needed here.
  # scripts/setup.sh lets one build at a time into the build directory.
  BUILD_TARGETS="demo make_music" bash scripts/setup.sh "$ROOT/build" || fail "the build failed; nothing was rendered"
  export DEMO_EXECUTABLE=$ROOT/build/demo
fi
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null 2>&1 || fail "'$tool' is not installed or not on the PATH (scripts/setup.sh installs it)"
done

# --- where the file goes ----------------------------------------------------
work=""
partial=""
fpid=""
hpid=""
# ffmpeg waiting for the pipe to open restarts its open() after a TERM.
stop_ffmpeg() { kill -KILL "$fpid" 2>/dev/null || true; }
cleanup() {
  # A second signal must not cut the cleaning short.
  trap '' INT TERM HUP
  if [ -n "$hpid" ]; then
    kill "$hpid" 2>/dev/null || true
    wait "$hpid" 2>/dev/null || true
  fi
  if [ -n "$fpid" ]; then
    stop_ffmpeg
    { wait "$fpid"; } 2>/dev/null || true
  fi
  if [ -n "$partial" ]; then rm -f "$partial"; fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
# Closing the terminal (HUP) must leave no virtual X server, pipe or partial
# file behind, just as Ctrl-C does not.
trap 'exit 130' INT TERM
trap 'exit 129' HUP

mkdir -p "$(dirname "$output")" 2>/dev/null || fail "cannot create the directory of '$output'"
work=$(mktemp -d)
target=$output # what ffmpeg writes
if [ ! -e "$output" ] || [ -f "$output" ]; then
  # A half-written file never carries the output's name.
  partial=$(mktemp "$(dirname "$output")/.$(basename "$output").XXXXXX" 2>/dev/null) ||
    fail "cannot write in the directory of '$output'"
  target=$partial
fi
# Otherwise (a device such as /dev/full, or a pipe) ffmpeg writes to it itself.

# --- the encoder ------------------------------------------------------------
fifo=$work/video.rgb
mkfifo "$fifo"
duration=$(awk -v n="$frames" 'BEGIN { printf "%.6f", n / 60 }')

video_in=(-f rawvideo -pix_fmt rgb24 -s "${width}x${height}" -framerate 60 -thread_queue_size 64 -i "$fifo")
silence=(-f lavfi -i anullsrc=r=44100:cl=stereo)
if [ ! -f "$MUSIC" ]; then
  echo "render-video: warning: $MUSIC is missing; the video will be silent" >&2
  audio_in=("${silence[@]}")
elif ! ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 "$MUSIC" 2>/dev/null | grep -q audio; then
  echo "render-video: warning: $MUSIC cannot be read as music (damaged?); the video will be silent" >&2
  audio_in=("${silence[@]}")
else
  audio_in=(-thread_queue_size 64 -i "$MUSIC")
fi
# The music from its first sample at 0, padded with silence when shorter than
# the frames and cut to their length.
audio_filter=(-filter:a "apad,atrim=end=$duration,asetpts=PTS-STARTPTS")
# The first frames only, cut by a filter: a frame limit (-frames:v) would
# close the whole file, the audio still in the encoder included.
video_trim="trim=end_frame=$frames"
if [ $lossless = 1 ]; then
  codecs=(-filter:v "$video_trim" -c:v ffv1 -level 3 -pix_fmt gbrp -c:a flac -f matroska)
  describe="FFV1 (RGB) + FLAC in Matroska"
else
  # x264's veryfast costs about a third of medium's processor time at
  # crf 18; on a software renderer the encoder competes with the drawing for
  # the same processors. H.264 in yuv420p needs an even width and height.
  codecs=(-filter:v "$video_trim,pad=ceil(iw/2)*2:ceil(ih/2)*2" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p
    -c:a aac -b:a 192k)
  if [ $container = mp4 ]; then
    codecs+=(-movflags +faststart -f mp4)
    describe="H.264 + AAC in MP4"
  else
    codecs+=(-f matroska)
    describe="H.264 + AAC in Matroska"
  fi
fi

say "$production, $frames frames ($seconds s at 60 frames per second), ${width}x${height}, $describe -> $output"

# The show is stopped by an Escape key after the last frame and draws a few
# more before it sees it: the file takes the first $frames frames, and a
# second, discarding output reads the rest so that the show's writes never
# meet a closed pipe.
ffmpeg -nostdin -hide_banner -loglevel error -y "${video_in[@]}" "${audio_in[@]}" \
  -map 0:v -map 1:a "${audio_filter[@]}" "${codecs[@]}" "$target" \
  -map 0:v -c copy -f null - 2>"$work/ffmpeg.log" &
fpid=$!

DEMO_VIDEO_OUT=$fifo DEMO_SHOW_SECONDS=$seconds bash scripts/headless.sh ${show_args[@]+"${show_args[@]}"} -capture >"$work/show.log" 2>&1 &
hpid=$!

# --- progress ---------------------------------------------------------------
last_frame() { { tail -n 50 "$work/show.log" | grep -o 'saving frame [0-9]*' | tail -n 1 | grep -o '[0-9]*$'; } 2>/dev/null || true; }
show_problems() { grep -v -e '\]: saving frame ' -e '\]: writing frames as raw' "$work/show.log" | tail -n 15 >&2 || true; }
clock() { echo "$EPOCHREALTIME"; }
began=$(clock)
first_at=""
first_frame=0
tty=0
[ -t 1 ] && tty=1
reported=0
progress() {
  local frame=$1 now rate left line
  now=$(clock)
  [ -z "$first_at" ] && { first_at=$now; first_frame=$frame; }
  read -r rate left < <(awk -v f="$frame" -v f0="$first_frame" -v t="$now" -v t0="$first_at" -v n="$frames" 'BEGIN {
    r = (t > t0 && f > f0) ? (f - f0) / (t - t0) : 0
    printf "%.1f %s\n", r, (r > 0) ? int((n - f) / r + 0.5) : "?" }')
  [ "$left" != "?" ] && left="$((left / 60)) min $((left % 60)) s"
  line=$(printf 'frame %d / %d, %s frames/s, about %s left' "$frame" "$frames" "$rate" "$left")
  if [ $tty = 1 ]; then
    printf '\rrender-video: %s\033[K' "$line"
  elif [ $((frame / 600)) -gt "$reported" ]; then
    reported=$((frame / 600))
    say "$line"
  fi
}

# A show that draws no new frame for a while (it never came to capture, or
# it hangs) is given up on rather than waited for without end.
seen_frame=""
seen_at=$SECONDS
while kill -0 "$hpid" 2>/dev/null && kill -0 "$fpid" 2>/dev/null; do
  frame=$(last_frame)
  [ -n "$frame" ] && progress "$((frame > frames ? frames : frame))"
  if [ "$frame" != "$seen_frame" ]; then
    seen_frame=$frame
    seen_at=$SECONDS
  elif [ $((SECONDS - seen_at)) -ge "$stall_seconds" ]; then
    [ $tty = 1 ] && echo
    show_problems
    fail "the show drew no new frame for $stall_seconds s (frame ${frame:-none} of $frames); giving up, nothing was written to '$output'"
  fi
  sleep 0.5
done
[ $tty = 1 ] && echo

# --- the end ----------------------------------------------------------------
# ffmpeg ends when the show closes the pipe (or when it fails); the show ends
# on its own Escape, or, when the pipe's reader has gone, with a message.
ffmpeg_status=""
if ! kill -0 "$fpid" 2>/dev/null; then
  ffmpeg_status=0
  wait "$fpid" || ffmpeg_status=$?
  fpid=""
  if [ $ffmpeg_status != 0 ]; then
    # Let the show tell of the closed pipe, then stop it whatever it does.
    sleep 1
    kill "$hpid" 2>/dev/null || true
  fi
fi
show_status=0
wait "$hpid" || show_status=$?
hpid=""
if [ -z "$ffmpeg_status" ]; then
  if [ $show_status != 0 ]; then
    # The show's failure is the news; ffmpeg may still wait for the pipe.
    stop_ffmpeg
    { wait "$fpid"; } 2>/dev/null || true
    fpid=""
    show_problems
    fail "the show failed (status $show_status); nothing was written to '$output'"
  fi
  ffmpeg_status=0
  wait "$fpid" || ffmpeg_status=$?
  fpid=""
fi
if [ "$ffmpeg_status" != 0 ]; then
  cat "$work/ffmpeg.log" >&2
  show_problems
  fail "ffmpeg failed (status $ffmpeg_status); nothing was written to '$output'"
fi
if [ $show_status != 0 ]; then
  show_problems
  fail "the show failed (status $show_status); nothing was written to '$output'"
fi

drawn=$(last_frame)
if [ -z "$drawn" ] || [ "$drawn" -lt "$frames" ]; then
  show_problems
  fail "the show ended after ${drawn:-no} frames of $frames; nothing was written to '$output'"
fi
got=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$target" 2>/dev/null || true)
[ "$got" = "$frames" ] || fail "the encoded file holds ${got:-no} frames instead of $frames; nothing was written to '$output'"

if [ -n "$partial" ]; then
  # mktemp made it private; it gets what a new file gets under the umask.
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$partial"
  mv -f "$partial" "$output"
  partial=""
fi
took=$(awk -v t="$(clock)" -v t0="$began" 'BEGIN { s = int(t - t0 + 0.5); printf "%d min %d s", s / 60, s % 60 }')
say "done in $took: $(cd "$(dirname "$output")" && pwd)/$(basename "$output") ($(du -h "$output" | cut -f1))"
