#!/usr/bin/env bash
# Runs the show where there is no display: on a virtual X server of its own,
# with SDL's silent "dummy" audio driver, and ends it with a real Escape key
# press once the show has played. Arguments go to the executable.
#   headless.sh [kelvo | vire | tesk] [-w N] [-h N] [-capture] ...
# DEMO_EXECUTABLE overrides the executable (default: build/demo);
# DEMO_SHOW_SECONDS overrides how much show time to play.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
DEMO=${DEMO_EXECUTABLE:-$ROOT/build/demo}
. "$ROOT/scripts/lib/timeline.sh"
. "$ROOT/scripts/lib/xserver.sh"

for tool in xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "headless: '$tool' is missing; run scripts/setup.sh to install it" >&2
    exit 1
  fi
done

# How long the chosen production lasts, in show seconds. The words are read
# as the show reads them: case-insensitively, the last keyword winning.
production=vire
capture=0
for word in "$@"; do
  case "${word,,}" in
    kelvo | vire | tesk) production=${word,,} ;;
    -capture) capture=1 ;;
  esac
done
seconds=$(show_seconds "$production")
seconds=${DEMO_SHOW_SECONDS:-$seconds}

work=$(mktemp -d)
dpid=""
cleanup() {
  # A second signal (the terminal's HUP reaches every process, and the caller
  # may stop us as well) must not cut the cleaning short.
  trap '' INT TERM HUP
  if [ -n "$dpid" ] && kill -0 "$dpid" 2>/dev/null; then
    # A show blocked in a write to its video pipe may not see the TERM.
    kill "$dpid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$dpid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$dpid" 2>/dev/null || true
    wait "$dpid" 2>/dev/null || true
  fi
  stop_xserver
  rm -rf "$work"
}
trap cleanup EXIT
# A closed terminal (HUP) would otherwise leave the X server running: it takes
# HUP for a reset, not for the end.
trap 'exit 130' INT TERM
trap 'exit 129' HUP

start_xserver "$work" || { echo "headless: no virtual X server, so no show" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy
export SDL_VIDEODRIVER=x11

if [ "$capture" = 1 ]; then
  echo "headless: no display, so the show runs on a virtual X server ($DISPLAY) with silent audio (SDL_AUDIODRIVER=dummy); it ends after $seconds s of show time ($((seconds * 60)) captured frames)"
else
  echo "headless: no display, so the show runs on a virtual X server ($DISPLAY) with silent audio (SDL_AUDIODRIVER=dummy); it ends after $seconds s"
fi

# The log goes to the terminal as usual and to a file we can watch.
"$DEMO" "$@" > >(tee "$work/log") 2>&1 &
dpid=$!

# Screenshots from the middle of every section and a contact sheet of them,
# taken beside the running show (scripts/screenshots.sh); not in capture mode,
# which writes every frame anyway. DEMO_NO_SCREENSHOTS=1 skips them.
spid=""
if [ "$capture" = 0 ] && [ -z "${DEMO_NO_SCREENSHOTS:-}" ]; then
  bash "$ROOT/scripts/screenshots.sh" "$work/log" "$dpid" "$production" "$ROOT/out/screenshots/$production" &
  spid=$!
fi

running() { kill -0 "$dpid" 2>/dev/null; }

# The show's time starts when it says "Started".
while running && ! grep -q '\[demo\]: Started' "$work/log" 2>/dev/null; do
  sleep 0.2
done

if running; then
  if [ "$capture" = 1 ]; then
    # Capture mode draws show time frame by frame, as slowly as it must.
    last=$((seconds * 60))
    while running; do
      frame=$(tail -n 400 "$work/log" | grep -o 'saving frame [0-9]*' | tail -n 1 | grep -o '[0-9]*$' || true)
      [ -n "$frame" ] && [ "$frame" -ge "$last" ] && break
      sleep 0.5
    done
  else
    end=$((SECONDS + seconds))
    while running && [ "$SECONDS" -lt "$end" ]; do
      sleep 0.5
    done
  fi
fi

if running; then
  echo "headless: the show has played; pressing Escape"
  window=$(xdotool search --name '^Demo$' | head -n 1 || true)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null || true
  # The show reads the keyboard once per frame: hold the key until it ends.
  xdotool keydown Escape
  for _ in $(seq 300); do
    running || break
    sleep 0.1
  done
  xdotool keyup Escape || true
  if running; then
    echo "headless: the show did not end on Escape within 30 s; stopping it" >&2
    kill "$dpid"
  fi
fi

status=0
wait "$dpid" || status=$?
dpid=""
sleep 0.2 # lets the log's tee write its last lines
if [ -n "$spid" ]; then wait "$spid" || true; fi
exit $status
