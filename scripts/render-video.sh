#!/usr/bin/env bash
# Renders the whole default show to a video file with its music. The show runs
# in capture mode on a virtual X server (scripts/headless.sh): every frame of
# show time is drawn at a fixed 60 frames per second and written to frames/,
# the run stops by itself after the last measure, and ffmpeg then joins the
# frames and the music track.
#   render-video.sh [OUTPUT]        default: out/vire.mp4
# RENDER_SECONDS renders only the first seconds of the show (default 70, just
# past the end of the 30th measure); DEMO_EXECUTABLE picks another executable.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
output=${1:-$ROOT/out/vire.mp4}
seconds=${RENDER_SECONDS:-70}
total=$((seconds * 60))

if [ -z "${DEMO_EXECUTABLE:-}" ]; then
  bash scripts/setup.sh "$ROOT/build"
  export DEMO_EXECUTABLE=$ROOT/build/demo
fi
command -v ffmpeg >/dev/null || { echo "render-video: ffmpeg is missing; run scripts/setup.sh" >&2; exit 1; }

mkdir -p frames "$(dirname "$output")"
rm -f frames/*.png frames/*.tga

echo "render-video: drawing $total frames ($seconds s at 60 frames per second) into frames/; this takes a while on a software renderer"
begin=$SECONDS
last_report=-1
# The show's own log is reduced to a progress line.
DEMO_SHOW_SECONDS=$seconds bash scripts/headless.sh vire -capture 2>&1 | while IFS= read -r line; do
  case $line in
    *"]: saving frame "*)
      frame=${line##* }
      if [ $((frame % 60)) -eq 0 ] && [ "$frame" -ne "$last_report" ]; then
        last_report=$frame
        elapsed=$((SECONDS - begin))
        eta="?"
        [ "$frame" -gt 0 ] && eta=$(((total - frame) * elapsed / frame))
        printf 'render-video: frame %5d / %d (%3d%%), %4d s elapsed, about %4s s to go\n' \
          "$frame" "$total" $((frame * 100 / total)) "$elapsed" "$eta"
      fi
      ;;
    headless:* | *"][gfx]"* | *"][sound]"* | *"failed"* | *"error"*) echo "$line" ;;
  esac
done

frames=$(find frames -maxdepth 1 -name '[0-9][0-9][0-9][0-9][0-9].png' | wc -l)
if [ "$frames" -lt "$total" ]; then
  echo "render-video: only $frames of $total frames were written; see the log above" >&2
  exit 1
fi

audio=()
if [ -f content/shared/music.wv ]; then
  audio=(-i content/shared/music.wv -map 0:v -map 1:a -c:a aac -b:a 192k)
else
  echo "render-video: content/shared/music.wv is missing; the video will be silent"
fi
echo "render-video: encoding $output"
ffmpeg -y -loglevel error -stats -framerate 60 -i frames/%05d.png "${audio[@]}" -t "$seconds" \
  -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "$output"
echo "render-video: done: $output ($(du -h "$output" | cut -f1))"
