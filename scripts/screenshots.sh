#!/usr/bin/env bash
# Takes a screenshot of the running show in the middle of every section of
# the production's timeline, then a contact sheet of them. Meant to run in
# the background beside the show, on the show's X display (scripts/headless.sh
# starts it):
#   screenshots.sh LOGFILE DEMO_PID PRODUCTION OUTDIR
# LOGFILE is the show's log (the show time starts at its "Started" line);
# the script gives up quietly when the show ends early. The shots are timed by
# the wall clock; the show's clock follows its audio device, so on a machine
# too busy to feed the (silent) audio in time a shot can land a little later
# in the show than planned.
set -uo pipefail

log=$1
pid=$2
production=$3
out=$4

# Section name and the show second of its middle.
. "$(dirname "${BASH_SOURCE[0]}")/lib/timeline.sh"
mapfile -t shots < <(section_middles "$production") || exit 0
[ ${#shots[@]} -gt 0 ] || exit 0

alive() { kill -0 "$pid" 2>/dev/null; }

for _ in $(seq 1200); do
  grep -q '\[demo\]: Started' "$log" 2>/dev/null && break
  alive || exit 0
  sleep 0.1
done
grep -q '\[demo\]: Started' "$log" 2>/dev/null || exit 0
start=$(date +%s.%N)

mkdir -p "$out"
rm -f "$out"/*.png
taken=()
i=0
for shot in "${shots[@]}"; do
  name=${shot% *}
  at=${shot#* }
  i=$((i + 1))
  # Sleep in short steps, measuring afresh each time, so that an early end
  # of the show is noticed and the steps' overhead does not add up.
  while awk -v s="$start" -v a="$at" -v n="$(date +%s.%N)" 'BEGIN { exit !(s + a - n > 0.02) }'; do
    alive || break
    sleep "$(awk -v s="$start" -v a="$at" -v n="$(date +%s.%N)" 'BEGIN { d = s + a - n; print (d > 0.5 ? 0.5 : (d > 0 ? d : 0)) }')"
  done
  alive || break
  window=$(xdotool search --name '^Demo$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || break
  file=$(printf '%s/%02d-%s.png' "$out" "$i" "$name")
  if import -window "$window" "$file" 2>/dev/null; then
    taken+=("$file")
  fi
done

[ ${#taken[@]} -gt 0 ] || exit 0
labelled=()
for f in "${taken[@]}"; do
  labelled+=(-label "$(basename "$f" .png)" "$f")
done
if montage "${labelled[@]}" -tile 2x -geometry 427x240+6+6 -background '#15161a' -fill '#d8d8d8' \
  -pointsize 14 "$out/contact-sheet.png" 2>/dev/null; then
  echo "screenshots: ${#taken[@]} screenshots of '$production', one from the middle of each section, and their contact sheet are in $out/ (contact-sheet.png)"
else
  echo "screenshots: ${#taken[@]} screenshots of '$production' are in $out/ (the contact sheet could not be made)"
fi
