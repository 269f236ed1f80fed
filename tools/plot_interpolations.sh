#!/usr/bin/env bash
# Draws docs/interpolations.png: the curve of every interpolation of the
# timeline, evaluated by the engine's own code (plot_interpolations.cpp, one
# panel each), labelled and tiled with ImageMagick.
#
#   plot_interpolations.sh [BUILD_DIR [OUTPUT.png]]   (defaults: build, docs/interpolations.png)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
OUT=${2:-$ROOT/docs/interpolations.png}
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$FONT" ] || { echo "plot_interpolations: missing font $FONT (install fonts-dejavu-core)" >&2; exit 1; }

cmake --build "$BUILD" --target plot_interpolations >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/plot_interpolations" "$WORK"

args=()
n=1
while IFS= read -r label; do
  args+=(-label "$label" "$WORK/$(printf '%02d' $n).ppm")
  n=$((n + 1))
done < "$WORK/labels.txt"
montage -font "$FONT" -pointsize 17 -background white -fill '#222222' \
  "${args[@]}" -tile 3x -geometry +10+8 "$WORK/panels.png"
convert "$WORK/panels.png" -gravity south -background white -splice 0x30 -font "$FONT" -pointsize 14 -fill '#555555' \
  -annotate +0+8 'a key at beat 1 (value 0, the interpolation shown) and a key at beat 5 (value 1); grid: one beat' \
  -strip "$OUT"
echo "plot_interpolations: wrote $OUT"
