#!/usr/bin/env bash
# Builds the show, generates missing content and runs it. Arguments go to the
# executable (for example: kelvo, tesk, -w 1280 -h 720, -capture).
# Without a display the show runs under a virtual X server with silent audio,
# and ends by itself once the show has played.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_TARGETS="demo make_music" bash scripts/setup.sh "$ROOT/build"
mkdir -p frames dump

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$ROOT/build/demo" "$@"
fi

exec bash "$ROOT/scripts/headless.sh" "$@"
