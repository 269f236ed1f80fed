#!/usr/bin/env bash
# The default show in capture mode under AddressSanitizer and
# UndefinedBehaviorSanitizer, from show time 0 past the first section change
# (the title's fade to black at 9.32 s and the sphere field after it), ended
# with a real Escape. Capture renders every frame at a fixed 60 per second, so
# the run covers the same show time however slow the instrumented build is.
# Fails on any sanitizer report, on a crash or a non-zero exit, and when the
# frames do not show the opening, the fade and the sphere field.
#   run_asan_show.sh BUILD_DIR [LAST_FRAME]
#     BUILD_DIR   configured with -DDEMO_ASAN=ON
#     LAST_FRAME  the run ends once this frame is saved (default 666: 11.1 s;
#                 at least 600, past the section change)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/lib/xserver.sh"
. "$ROOT/tests/support/show_process.sh"
BUILD=${1:?usage: run_asan_show.sh BUILD_DIR [LAST_FRAME]}
LAST=${2:-666}
[ "$LAST" -ge 600 ] 2>/dev/null || { echo "asan_show: LAST_FRAME must be a number of at least 600" >&2; exit 1; }
DEMO=$(cd "$BUILD" && pwd)/demo
[ -x "$DEMO" ] || { echo "asan_show: no executable at $DEMO" >&2; exit 1; }
[ -f "$ROOT/content/shared/music.wv" ] || { echo "asan_show: content/shared/music.wv is missing (scripts/setup.sh makes it)" >&2; exit 1; }
# The binary must be instrumented, or a clean run proves nothing.
grep -q __asan_init "$DEMO" || { echo "asan_show: $DEMO is not built with AddressSanitizer" >&2; exit 1; }

work=$(mktemp -d)
trap clean_up_show_run EXIT

# The show reads its content and writes frames/ below its working directory;
# capture only reads the content, so the repository's tree is linked in.
mkdir "$work/frames"
ln -s "$ROOT/content" "$work/content"

start_xserver "$work" || { echo "asan_show: Xvfb did not start" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
# Reports go to files, so that nothing the show prints can hide one. Leak
# checking stays off: at exit SDL, Xlib and the already unloaded Mesa driver
# leave blocks behind whose allocation stacks the fast unwinder cannot follow
# through those libraries (built without frame pointers), so such reports
# name no owner; the full unwinder makes the run ten times slower.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:log_path=$work/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$work/ubsan"

start=$(date +%s)
(cd "$work" && exec "$DEMO" -capture -w 320 -h 180 >"$work/log" 2>&1) &
dpid=$!
last_line="saving frame $LAST"
deadline=$((start + ${ASAN_SHOW_TIMEOUT:-900}))
while ! grep -qx "\[[0-9a-f]*\]\[\]: $last_line" "$work/log" 2>/dev/null; do
  kill -0 "$dpid" 2>/dev/null || break
  [ "$(date +%s)" -lt "$deadline" ] || { echo "asan_show: frame $LAST not reached in time" >&2; break; }
  sleep 0.2
done
running=0
kill -0 "$dpid" 2>/dev/null && running=1
end_show_with_escape "" 600
status=$show_status
end=$(date +%s)

reports=$(cat "$work"/asan.* "$work"/ubsan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  echo "$reports"
  echo "asan_show: the sanitizers reported problems (see above)"
  exit 1
fi
if [ "$running" != 1 ] || [ "$status" != 0 ]; then
  echo "asan_show: the show ended by itself or with status $status before Escape" >&2
  grep -v 'saving frame' "$work/log" | tail -n 30 >&2
  exit 1
fi

# Every frame up to the last one is there, numbered without gaps, and no
# intermediate .tga is left behind.
frames=$(ls "$work/frames")
count=$(echo "$frames" | grep -c '^[0-9]\{5\}\.png$' || true)
[ "$count" -gt "$LAST" ] || { echo "asan_show: only $count frames written for $((LAST + 1))" >&2; exit 1; }
[ -f "$work/frames/$(printf %05d "$LAST").png" ] || { echo "asan_show: frame $LAST missing" >&2; exit 1; }
if echo "$frames" | grep -q '\.tga$'; then echo "asan_show: .tga files left behind" >&2; exit 1; fi

# What the frames show, by their mean brightness: the title at 0 s, black at
# the end of the fade (frame 559, 9.317 s, just before the section change at
# 9.320 s), the lit sphere field at 10 s and at the last frame.
mean() { convert "$work/frames/$(printf %05d "$1").png" -colorspace Gray -format '%[fx:mean]' info:; }
check() { # frame, awk condition on m, what it should show
  local m
  m=$(mean "$1")
  if ! awk -v m="$m" "BEGIN { exit !($2) }"; then
    echo "asan_show: frame $1 (mean brightness $m) does not show $3" >&2
    exit 1
  fi
}
check 0 "m > 0.05" "the title"
check 559 "m < 0.02" "the fade to black"
check 600 "m > 0.2" "the sphere field"
check "$LAST" "m > 0.2" "the sphere field"

echo "asan_show: $((LAST + 1)) frames ($(awk -v n="$LAST" 'BEGIN { printf "%.2f", n / 60 }') s of show time) under ASan+UBSan without a report, in $((end - start)) s"
