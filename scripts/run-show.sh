#!/usr/bin/env bash
# Builds the show, generates missing content and runs it. Arguments go to the
# executable (for example: kelvo, tesk, -w 1280 -h 720, -capture).
# Without a display the show runs under a virtual X server with silent audio,
# and ends by itself once the show has played.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

for arg in "$@"; do
  if [ "${arg,,}" = --help ]; then
    cat <<'EOF'
usage: run-show.sh [vire | kelvo | tesk] [-w N] [-h N] [-f] [-capture]
Builds the show (build/), makes the content that is missing and runs it.
  vire | kelvo | tesk  the production (default vire)
  -w N, -h N           the window's width and height (default 854 x 480)
  -f                   full screen
  -capture             writes every frame to frames/NNNNN.png at 60 per second
Without a display it runs on a virtual X server with silent audio, ends by
itself once the show has played and leaves screenshots in out/screenshots/.
EOF
    exit 0
  fi
done

cd "$ROOT"
BUILD_TARGETS="demo make_music" bash scripts/setup.sh "$ROOT/build"
mkdir -p frames dump

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$ROOT/build/demo" "$@"
fi

exec bash "$ROOT/scripts/headless.sh" "$@"
