#!/usr/bin/env bash
# Draws the show's images with ImageMagick and the fonts of Debian's
# fonts-dejavu-core and fonts-urw-base35 packages:
#   title.png       1024 x 1024, eight strips of 128 rows: the title over the
#                   first three, one text plate in each of the other five
#   greets.png      1024 x 1024, white greetings on a dark translucent band,
#                   transparent elsewhere (the show tints it)
#   debug_font.png  512 x 512, a 16 x 16 grid of 32-pixel glyph cells in
#                   character-code order, glyphs 12 pixels wide at the left of
#                   each cell (the text drawer advances 6/16 of a cell)
# All are written as 8-bit RGBA PNGs (no palette), which the texture loader reads.
#
#   make_images.sh OUTPUT_DIR
set -euo pipefail

OUT=${1:?usage: make_images.sh OUTPUT_DIR}
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

FONTS=/usr/share/fonts
TITLE_FONT=$FONTS/opentype/urw-base35/URWGothic-Demi.otf
LIGHT_FONT=$FONTS/opentype/urw-base35/URWGothic-Book.otf
TEXT_FONT=$FONTS/truetype/dejavu/DejaVuSans-Bold.ttf
MONO_FONT=$FONTS/truetype/dejavu/DejaVuSansMono-Bold.ttf
for f in "$TITLE_FONT" "$LIGHT_FONT" "$TEXT_FONT" "$MONO_FONT"; do
  [ -f "$f" ] || { echo "make_images: missing font $f (install fonts-dejavu-core fonts-urw-base35)" >&2; exit 1; }
done

# Writes an 8-bit RGBA PNG without palette or gamma chunks.
save_png() { convert "$1" -depth 8 -define png:color-type=6 -strip "PNG32:$2"; }

# Title strip (1024 x 384): the name with a cold glow, a thin rule and a line below.
convert -size 1024x384 xc:none \
  -font "$TITLE_FONT" -pointsize 210 -kerning 38 -gravity center \
  -fill '#7fd8ff' -annotate +0-40 'VIRE' -blur 0x14 \
  "$WORK/glow.png"
convert -size 1024x384 xc:none \
  -font "$TITLE_FONT" -pointsize 210 -kerning 38 -gravity center \
  -fill white -annotate +0-40 'VIRE' \
  -fill '#ffffffb0' -draw 'rectangle 312,272 712,275' \
  -font "$LIGHT_FONT" -pointsize 34 -kerning 9 -fill '#d8ecff' \
  -annotate +0+128 'strativ  *  real time  *  103 bpm' \
  "$WORK/name.png"
convert "$WORK/glow.png" "$WORK/glow.png" -compose plus -composite \
  "$WORK/name.png" -compose over -composite "$WORK/title_strip.png"

# One text plate (1024 x 128): a dark translucent band with an accent bar.
plate() {
  local text=$1 accent=$2 out=$3
  convert -size 1024x128 xc:none \
    -fill '#05080ccc' -draw 'roundrectangle 4,10 1019,117 18,18' \
    -fill "$accent" -draw 'rectangle 30,30 41,97' \
    -font "$TEXT_FONT" -pointsize 58 -kerning 2 -fill white -gravity west \
    -annotate +72+0 "$text" \
    "$out"
}
plate 'ray-traced spheres'  '#58c4ff' "$WORK/p0.png"
plate 'lit by two lights'   '#ffd166' "$WORK/p1.png"
plate 'colour bleeding'     '#ff6b6b' "$WORK/p2.png"
plate 'ambient occlusion'   '#7ee081' "$WORK/p3.png"
plate 'soft shadows'        '#c89bff' "$WORK/p4.png"

convert "$WORK/title_strip.png" "$WORK/p0.png" "$WORK/p1.png" "$WORK/p2.png" \
  "$WORK/p3.png" "$WORK/p4.png" -append "$WORK/title.png"
save_png "$WORK/title.png" "$OUT/title.png"

# Greetings. The show stretches this square over 1.0 x 1.2 of a 16:9 picture
# starting 0.2 above the top, so it is drawn on a wide canvas, squeezed to a
# square, and keeps its text below the top sixth. The show tints the picture
# red and draws it over the dimmed glowing lines: a dark translucent band
# behind the text (soft at its top and bottom edges, across the whole width)
# darkens the lines there so the letters read, and the names are set in the
# heavier of the two faces.
convert -size 1480x1480 xc:none \
  -fill '#020304e0' -draw 'rectangle -40,300 1520,1180' -blur 0x16 \
  "$WORK/greets_band.png"
convert -size 1480x1480 xc:none -gravity north \
  -font "$TITLE_FONT" -pointsize 96 -kerning 20 -fill white \
  -annotate +0+330 'greetings' \
  -fill '#ffffffc0' -draw 'rectangle 590,470 890,474' \
  -font "$TITLE_FONT" -pointsize 56 -kerning 4 \
  -annotate +0+540 'the pixel gardeners   *   lumen collective' \
  -annotate +0+630 'nullpointer crew   *   ohm sweet ohm' \
  -annotate +0+720 'the bezier bunch   *   rasterfahrer' \
  -annotate +0+810 'quad damage   *   sine language' \
  -annotate +0+900 'and everyone who still makes demos' \
  -font "$TITLE_FONT" -pointsize 64 -kerning 14 \
  -annotate +0+1080 'thanks for watching' \
  "$WORK/greets_text.png"
convert "$WORK/greets_band.png" "$WORK/greets_text.png" -compose over -composite \
  -resize '1024x1024!' "$WORK/greets.png"
save_png "$WORK/greets.png" "$OUT/greets.png"

# Debug font: one glyph per 32 x 32 cell, printable ASCII only.
{
  for code in $(seq 33 126); do
    col=$((code % 16)); row=$((code / 16))
    x=$((col * 32)); y=$((row * 32 + 24))
    ch=$(printf "\\$(printf '%03o' "$code")")
    case "$ch" in
      "'") ch="\\'" ;;
      "\\") ch="\\\\" ;;
    esac
    echo "text $x,$y '$ch'"
  done
} > "$WORK/font.mvg"
convert -size 512x512 xc:none -font "$MONO_FONT" -pointsize 20 -fill white \
  -draw "$(cat "$WORK/font.mvg")" "$WORK/font.png"
save_png "$WORK/font.png" "$OUT/debug_font.png"

echo "make_images: wrote title.png, greets.png, debug_font.png to $OUT"
