#!/usr/bin/env bash
# Every frame of the three productions in capture mode under AddressSanitizer
# and UndefinedBehaviorSanitizer, at a small window size: all 4200 frames of
# vire (70 s, past its last measure), 1300 frames of tesk (the level of detail
# steps through every level and wraps once) and kelvo's 600 frames. Each run
# ends with a real Escape after its last frame. Fails on any sanitizer report,
# a crash or a non-zero exit, a missing frame, and a checked frame that does
# not show what it should: one frame in the middle of every section of vire
# and a few of tesk and kelvo, each with a region and a brightness bound.
#   run_asan_whole_show.sh BUILD_DIR [PRODUCTION...]
#     BUILD_DIR    configured with -DDEMO_ASAN=ON
#     PRODUCTION   vire, tesk, kelvo (default: all three, in that order)
# ASAN_WHOLE_SHOW_KEEP=DIR keeps the checked frames in DIR/<production>/.
# Long (the instrumented show draws every frame); not part of the test
# command, which runs the short form (run_asan_show.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/lib/xserver.sh"
. "$ROOT/tests/support/show_process.sh"
BUILD=${1:?usage: run_asan_whole_show.sh BUILD_DIR [PRODUCTION...]}
shift
PRODUCTIONS=("$@")
[ ${#PRODUCTIONS[@]} -gt 0 ] || PRODUCTIONS=(vire tesk kelvo)
DEMO=$(cd "$BUILD" && pwd)/demo
[ -x "$DEMO" ] || { echo "asan_whole_show: no executable at $DEMO" >&2; exit 1; }
[ -f "$ROOT/content/shared/music.wv" ] || { echo "asan_whole_show: content/shared/music.wv is missing (scripts/setup.sh makes it)" >&2; exit 1; }
grep -q __asan_init "$DEMO" || { echo "asan_whole_show: $DEMO is not built with AddressSanitizer" >&2; exit 1; }
REAL_CONVERT=$(command -v convert) || { echo "asan_whole_show: ImageMagick's convert is missing" >&2; exit 1; }
WIDTH=320
HEIGHT=180

# The frames each production checks: frame, region (WxH+X+Y of the 320 x 180
# picture, or "all"), measure (gray: mean brightness; red: mean red minus
# mean green; max: brightest pixel), awk condition on the value m, and what
# the frame should show. vire's sections are the opening (measures 0-4), six
# sphere-field sections of four measures (section k: 9.32 + 9.32 k s) and the
# closing (measures 28-30); a frame from the middle of each, three with a
# dark text plate along the bottom (its empty right end is measured), and
# the black after the last measure.
checks_vire() {
  cat <<'EOF'
280   all          gray  m>0.05  the opening
280   200x50+60+15 gray  m>0.15  the title
839   all          gray  m>0.2   sphere-field section 1
1398  all          gray  m>0.2   sphere-field section 2
1398  50x16+230+152 gray  m<0.25  the colour-bleeding plate
1957  all          gray  m>0.2   sphere-field section 3
1957  50x16+230+152 gray  m<0.25  the ambient-occlusion plate
2516  all          gray  m>0.2   sphere-field section 4
2516  50x16+230+152 gray  m<0.25  the soft-shadow plate
3076  all          gray  m>0.2   sphere-field section 5
3635  all          gray  m>0.2   sphere-field section 6
4054  all          gray  m<0.2   the dimmed closing
4054  130x20+95+5   red   m>0.06  the red greetings heading
4199  all          max   m<0.02  black after the last measure
EOF
}
checks_tesk() {
  cat <<'EOF'
200   50x50+135+65 gray  m>0.12  the teapot at its first level
200   60x40+0+0    max   m<0.05  the black background
650   50x50+135+65 gray  m>0.12  the teapot half-way through the levels
1250  50x50+135+65 gray  m>0.12  the teapot after the levels wrapped
EOF
}
checks_kelvo() {
  cat <<'EOF'
60    all          gray  m>0.22  the lines over the grey background
60    all          max   m>0.7   the glow on the lines
300   all          gray  m>0.22  the lines over the grey background
300   all          max   m>0.7   the glow on the lines
540   all          max   m>0.7   the glow near the end
EOF
}
last_frame() {
  case $1 in
    vire) echo 4199 ;;
    tesk) echo 1299 ;;
    kelvo) echo 599 ;;
    *) echo "asan_whole_show: unknown production '$1'" >&2; exit 1 ;;
  esac
}

work=$(mktemp -d)
trap clean_up_show_run EXIT

# Capture runs "convert" on every frame, the slowest part of a frame by far.
# A show that knows DEMO_VIDEO_OUT writes its frames as raw rgb24 video to a
# pipe instead, which a reader here cuts into frames; otherwise a stand-in
# first on the search path does the converting. Either way only the checked
# frames become pictures, and every other frame leaves an empty file, so
# that the frame numbering can still be checked without gaps.
# ASAN_WHOLE_SHOW_NO_VIDEO=1 takes the converter path even when there is the
# video one.
VIDEO=0
if [ -z "${ASAN_WHOLE_SHOW_NO_VIDEO:-}" ] && grep -q DEMO_VIDEO_OUT "$DEMO"; then VIDEO=1; fi
mkdir "$work/bin"
cat >"$work/bin/convert" <<EOF
#!/bin/sh
for out; do :; done
frame=\${out##*/}
case " \$WHOLE_SHOW_FRAMES " in
  *" \${frame%.png} "*) exec "$REAL_CONVERT" "\$@" ;;
esac
: >"\$out"
EOF
chmod +x "$work/bin/convert"

# Reads raw frames from the pipe until the show closes it: checked frames
# become PNG files, the others empty files; prints the number of frames.
read_video() { # pipe, frames directory, wanted frames
  local size=$((WIDTH * HEIGHT * 3)) n=0 name raw=$2/raw
  exec 4<"$1"
  while dd bs="$size" count=1 iflag=fullblock status=none of="$raw" <&4 && [ "$(stat -c %s "$raw")" = "$size" ]; do
    name=$(printf %05d "$n")
    case " $3 " in
      *" $name "*) "$REAL_CONVERT" -size "${WIDTH}x$HEIGHT" -depth 8 "rgb:$raw" "$2/$name.png" ;;
      *) : >"$2/$name.png" ;;
    esac
    n=$((n + 1))
  done
  exec 4<&-
  rm -f "$raw"
  echo "$n"
}

start_xserver "$work" || { echo "asan_whole_show: Xvfb did not start" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
# Leak checking stays off as in the short form (run_asan_show.sh says why).
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:log_path=$work/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$work/ubsan"

fail() { echo "asan_whole_show: $*" >&2; exit 1; }

measure() { # png, region, measure
  local crop=() fx
  [ "$2" = all ] || crop=(-crop "$2" +repage)
  case $3 in
    gray) fx='%[fx:mean]' ;;
    red) fx='%[fx:mean.r-mean.g]' ;;
    max) fx='%[fx:maxima]' ;;
  esac
  if [ "$3" = red ]; then
    "$REAL_CONVERT" "$1" "${crop[@]}" -format "$fx" info:
  else
    "$REAL_CONVERT" "$1" "${crop[@]}" -colorspace Gray -format "$fx" info:
  fi
}

run_production() {
  local production=$1 last dir
  last=$(last_frame "$production")
  dir=$work/$production
  mkdir -p "$dir/frames"
  ln -s "$ROOT/content" "$dir/content"
  local checks wanted
  checks=$("checks_$production")
  wanted=$(echo "$checks" | awk '{ printf "%05d ", $1 }')

  local start status=0 running=0 rpid=""
  start=$(date +%s)
  if [ "$VIDEO" = 1 ]; then
    mkfifo "$dir/video"
    read_video "$dir/video" "$dir/frames" "$wanted" >"$dir/video-frames" &
    rpid=$!
    (cd "$dir" && DEMO_VIDEO_OUT="$dir/video" exec "$DEMO" "$production" -capture \
      -w "$WIDTH" -h "$HEIGHT" >"$dir/log" 2>&1) &
  else
    (cd "$dir" && PATH="$work/bin:$PATH" WHOLE_SHOW_FRAMES="$wanted" exec "$DEMO" "$production" -capture \
      -w "$WIDTH" -h "$HEIGHT" >"$dir/log" 2>&1) &
  fi
  dpid=$!
  local deadline=$((start + ${ASAN_WHOLE_SHOW_TIMEOUT:-5400}))
  # The frame after the last one is being drawn once the last one is saved.
  while ! grep -qx "\[[0-9a-f]*\]\[\]: saving frame $((last + 1))" "$dir/log" 2>/dev/null; do
    kill -0 "$dpid" 2>/dev/null || break
    [ "$(date +%s)" -lt "$deadline" ] || { echo "asan_whole_show: $production: frame $last not reached in time" >&2; break; }
    sleep 0.5
  done
  kill -0 "$dpid" 2>/dev/null && running=1
  end_show_with_escape "" 600
  status=$show_status
  if [ -n "$rpid" ]; then
    # The show has closed the pipe, or never opened it: then the reader is
    # still waiting for a writer, and a writer that opens and closes it at
    # once (read-write, which never waits) lets it end.
    if kill -0 "$rpid" 2>/dev/null; then exec 5<>"$dir/video"; exec 5>&-; fi
    wait "$rpid" || true
  fi
  local seconds=$(($(date +%s) - start))

  local reports
  reports=$(cat "$work"/asan.* "$work"/ubsan.* 2>/dev/null || true)
  if [ -n "$reports" ]; then
    echo "$reports"
    fail "$production: the sanitizers reported problems (see above)"
  fi
  if [ "$running" != 1 ] || [ "$status" != 0 ]; then
    grep -v 'saving frame' "$dir/log" | tail -n 30 >&2
    fail "$production: the show ended by itself or with status $status before Escape"
  fi

  # Every frame up to the last, numbered without gaps; no TGA left behind.
  local n
  for ((n = 0; n <= last; n++)); do
    [ -e "$dir/frames/$(printf %05d "$n").png" ] || fail "$production: frame $n missing"
  done
  if ls "$dir/frames" | grep -q '\.tga$'; then fail "$production: .tga files left behind"; fi

  if [ -n "${ASAN_WHOLE_SHOW_KEEP:-}" ]; then
    mkdir -p "$ASAN_WHOLE_SHOW_KEEP/$production"
    find "$dir/frames" -name '*.png' -size +0 -exec cp {} "$ASAN_WHOLE_SHOW_KEEP/$production/" \;
  fi
  # Every check is printed, so that one run shows all the pictures that fail.
  local frame region kind condition what m png wrong=0
  while read -r frame region kind condition what; do
    png=$dir/frames/$(printf %05d "$frame").png
    [ -s "$png" ] || fail "$production: frame $frame was not converted"
    m=$(measure "$png" "$region" "$kind")
    if awk -v m="$m" "BEGIN { exit !($condition) }"; then
      echo "  $production frame $frame: $kind of $region = $m ($condition): $what"
    else
      echo "  $production frame $frame: $kind of $region = $m, not $condition: does not show $what" >&2
      wrong=1
    fi
  done <<<"$checks"
  [ "$wrong" = 0 ] || fail "$production: frames do not show what they should (see above)"
  rm -rf "$dir/frames"
  local how="through the converter"
  [ "$VIDEO" = 1 ] && how="through the video output ($(cat "$dir/video-frames") frames read)"
  echo "asan_whole_show: $production: $((last + 1)) frames under ASan+UBSan without a report, $how, in $seconds s"
}

for production in "${PRODUCTIONS[@]}"; do
  last_frame "$production" >/dev/null
  run_production "$production"
done
