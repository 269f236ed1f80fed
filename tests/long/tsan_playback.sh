#!/usr/bin/env bash
# A short real playback of the default show under ThreadSanitizer: it plays a
# small track through SDL's audio thread while the pause, seek, cue, F1 and
# F2 keys change the playback position and the clock from the main thread, and
# the file manager checks the content every frame. Fails on any race report
# that the suppressions (races inside Mesa and Xlib only) do not cover.
#   tsan_playback.sh BUILD_DIR [SECONDS]
#     BUILD_DIR  configured with -DDEMO_TSAN=ON
#     SECONDS    the long form: a track of that length (at least 16 s) played
#                for that long, the keys pressed in rounds throughout
#                (74 covers the whole show); without it one round of keys
#                over a 16 s track
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/lib/xserver.sh"
. "$ROOT/tests/support/show_process.sh"
BUILD=${1:?usage: tsan_playback.sh BUILD_DIR [SECONDS]}
PLAY_SECONDS=${2:-0}
[[ "$PLAY_SECONDS" =~ ^[0-9]+$ ]] || { echo "tsan_playback: SECONDS must be a whole number" >&2; exit 1; }
TRACK_SECONDS=$((PLAY_SECONDS > 16 ? PLAY_SECONDS : 16))
DEMO=$(cd "$BUILD" && pwd)/demo
[ -x "$DEMO" ] || { echo "tsan_playback: no executable at $DEMO" >&2; exit 1; }
# Without the instrumentation a clean run would prove nothing.
grep -q __tsan_init "$DEMO" || { echo "tsan_playback: $DEMO is not built with ThreadSanitizer" >&2; exit 1; }

work=$(mktemp -d)
trap 'clean_up_show_run TERM' EXIT

# The show's images and shader, and sixteen seconds of stereo sound (or the
# long form's length): the seeks and the cue at 14 s land inside the track,
# the cue at 23 s past the end of the short one.
mkdir -p "$work/content/shared" "$work/content/v/shaders"
cp "$ROOT"/content/shared/*.png "$work/content/shared/"
cp "$ROOT"/content/v/shaders/*.glsl "$work/content/v/shaders/"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=220:duration=$TRACK_SECONDS:sample_rate=44100" \
  -ac 2 -c:a pcm_s16le "$work/music.wav"
wavpack -q -y "$work/music.wav" -o "$work/content/shared/music.wv" >/dev/null

start_xserver "$work" || { echo "tsan_playback: Xvfb did not start" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
export TSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/tsan.supp halt_on_error=0 second_deadlock_stack=1 log_path=$work/tsan"

start_show "$work" "$DEMO" -w 320 -h 180 || { echo "tsan_playback: the show did not start" >&2; cat "$work/log" >&2; exit 1; }
grep -q 'failed to load music\|cannot open music' "$work/log" && { echo "tsan_playback: no music" >&2; exit 1; }

window=$(xdotool search --name '^Demo$' | head -n 1)
# Held longer than a frame of the sphere field, so that no press is missed.
hold() { xdotool windowfocus --sync "$window" keydown "$1" sleep 0.35 keyup "$1"; sleep 0.25; }
KEYS=(space space Right Left Down Up F2 F1 2 Right 1 F2 3 space Up Down Left space F1)
sleep 0.5
started=$SECONDS
rounds=0
# One round in the short form; in the long form rounds until SECONDS have
# passed, each ending with the cue to the start so that the track keeps
# playing under the keys.
paused_at=0
paused_total=0
while :; do
  for key in "${KEYS[@]}"; do
    hold "$key"
    # Each press of Space toggles the pause: the time spent paused is not
    # playback.
    if [ "$key" = space ]; then
      if [ "$paused_at" = 0 ]; then paused_at=$(date +%s%N); else
        paused_total=$((paused_total + $(date +%s%N) - paused_at))
        paused_at=0
      fi
    fi
  done
  rounds=$((rounds + 1))
  [ $((SECONDS - started)) -lt "$PLAY_SECONDS" ] || break
  hold 1
done
sleep 0.5
played=$((SECONDS - started))
playing=$((played - paused_total / 1000000000))
end_show_with_escape "$window" 300
status=$show_status

reports=$(cat "$work"/tsan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  echo "$reports"
  echo "tsan_playback: ThreadSanitizer reported problems (see above)"
  exit 1
fi
if [ "$status" != 0 ]; then
  echo "tsan_playback: the show ended with status $status" >&2
  tail -n 20 "$work/log" >&2
  exit 1
fi
echo "tsan_playback: no races in a real playback of $played s ($playing s of it not paused) with pause, seeks, cues, F1 and F2 ($rounds rounds of keys)"
