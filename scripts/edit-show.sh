#!/usr/bin/env bash
# Builds the show and runs it with its browser editor (-edit): open the line
# "editor: http://127.0.0.1:PORT/?token=..." it prints in a browser.
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: bash scripts/edit-show.sh [vire | kelvo] [show arguments]

Builds what is missing and runs the show with the word -edit before your
words: the show serves its timeline editor on 127.0.0.1 and prints one line

  editor: http://127.0.0.1:PORT/?token=TOKEN

to open in a browser on this machine. The page edits the production's
timeline file (content/v/timeline.txt, content/k/timeline.txt) while the show
plays, and shows the show's picture. DEMO_EDIT_PORT=N serves on port N instead
of a free one. Without a display the show runs on a private virtual X server
with silent audio (watch it in the page); Ctrl+C ends it. Show arguments are
those of the show itself: -w N, -h N, -f, -capture, ...
TEXT
}

for word in "$@"; do
  case "$word" in
    --help | -help | help) usage; exit 0 ;;
  esac
done

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_TARGETS="demo make_music" bash scripts/setup.sh "$ROOT/build"
mkdir -p frames dump

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$ROOT/build/demo" -edit "$@"
fi

. "$ROOT/scripts/lib/xserver.sh"
work=$(mktemp -d)
dpid=""
cleanup() {
  if [ -n "$dpid" ] && kill -0 "$dpid" 2>/dev/null; then kill "$dpid" 2>/dev/null || true; wait "$dpid" 2>/dev/null || true; fi
  stop_xserver
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_xserver "$work" || { echo "edit-show: no display and no virtual X server, so no show" >&2; exit 1; }
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
echo "edit-show: no display, so the show runs on a virtual X server ($DISPLAY) with silent audio; the page shows its picture; Ctrl+C ends it"
"$ROOT/build/demo" -edit "$@" &
dpid=$!
status=0
wait "$dpid" || status=$?
dpid=""
exit $status
