#!/usr/bin/env bash
# Plays the default show in real time for MINUTES on a virtual X server with
# SDL's silent audio driver, the way a rehearsal uses it: every 3 s a pause,
# seek, cue or F2 key (a cue back to the start whenever the show nears its
# end, so that it keeps playing), and every 2 s the still-life shader and the
# title texture are rewritten on disk, valid and broken in turn, so that the
# file manager reloads them. Every 10 s it prints the process's resident
# memory, open file descriptors and log lines. It fails on:
#  - a crash or a non-zero exit; a hang: the window's picture unchanged for
#    5 s while the show plays (not paused, not past its end), or the window
#    not answering a screenshot;
#  - resident memory growing by more than 2 MB from minute 2 to the end; in
#    runs shorter than 4 minutes from minute 1, by more than 8 MB (see
#    GROWTH_KB below);
#  - open descriptors not back, before each rewrite, to the count before the
#    first one (between rewrites one more is allowed: a reload in progress);
#  - log lines per minute growing: a later minute printing more than 1.25
#    times the first minute after the start, plus 20 lines.
#   soak.sh MINUTES [BUILD_DIR]     (BUILD_DIR default: build)
# SOAK_KEEP=DIR keeps the show's log, the samples and the keys in DIR;
# SOAK_KEY_HOLD sets how long a key is held (seconds, default 1).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/lib/xserver.sh"
. "$ROOT/tests/support/show_process.sh"
MINUTES=${1:?usage: soak.sh MINUTES [BUILD_DIR]}
BUILD=${2:-$ROOT/build}
[ "$MINUTES" -ge 2 ] 2>/dev/null || { echo "soak: MINUTES must be a whole number of at least 2" >&2; exit 1; }
DEMO=$(cd "$BUILD" && pwd)/demo
[ -x "$DEMO" ] || { echo "soak: no executable at $DEMO" >&2; exit 1; }
[ -f "$ROOT/content/shared/music.wv" ] || { echo "soak: content/shared/music.wv is missing (scripts/setup.sh makes it)" >&2; exit 1; }
for tool in xdotool import md5sum; do
  command -v "$tool" >/dev/null || { echo "soak: '$tool' is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

SHOW_END=69.9   # the last measure ends here; after it the picture is black
CUE_BEFORE=58   # a key due later than this in show time becomes the cue to 0
DURATION=$((MINUTES * 60))
# Memory growth is measured from REFERENCE seconds to the end. Once, some
# time in the first minute or two, the process's heap grows by 3 to 5.5 MB
# (up to the size of the title texture with its mipmaps, while reloads
# replace that texture) and stays flat after it for as long as the show runs;
# the short form, which starts measuring at minute 1, may still see that
# step, so it allows 6 MB more. A leak per reload would still fail it many
# times over (15 valid title reloads a minute).
REFERENCE=$((MINUTES >= 4 ? 120 : 60))
GROWTH_KB=$((MINUTES >= 4 ? 2048 : 8192))

work=$(mktemp -d)
cleanup() {
  if [ -n "${SOAK_KEEP:-}" ]; then
    mkdir -p "$SOAK_KEEP"
    cp "$work/log" "$work/samples" "$work/keys" "$SOAK_KEEP/" 2>/dev/null || true
  fi
  clean_up_show_run
}
trap cleanup EXIT
fail() {
  echo "soak: FAILED: $*" >&2
  if [ -s "$work/keys" ]; then echo "soak: the last keys:" >&2; tail -n 4 "$work/keys" >&2; fi
  exit 1
}

# A content tree of its own, so that the rewrites leave the repository alone.
mkdir -p "$work/content/shared" "$work/content/v/shaders" "$work/content/t" "$work/variants"
cp "$ROOT"/content/shared/*.png "$work/content/shared/"
ln -s "$ROOT/content/shared/music.wv" "$work/content/shared/music.wv"
cp "$ROOT"/content/v/shaders/*.glsl "$work/content/v/shaders/"
cp "$ROOT"/content/t/*.glsl "$work/content/t/"
SHADER=content/v/shaders/tst_shader.glsl
TITLE=content/shared/title.png
cp "$work/$SHADER" "$work/variants/shader.valid"
# A fragment shader that does not compile, and a PNG file cut after its header.
sed 's/^#fragmentshader$/#fragmentshader\nthis does not compile;/' "$work/$SHADER" >"$work/variants/shader.broken"
cmp -s "$work/variants/shader.valid" "$work/variants/shader.broken" && fail "could not break the shader"
cp "$work/$TITLE" "$work/variants/title.valid"
head -c 100 "$work/$TITLE" >"$work/variants/title.broken"

start_xserver "$work" || fail "Xvfb did not start"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11

start_show "$work" "$DEMO" -w 320 -h 180 || { cat "$work/log" >&2; fail "the show did not start"; }
window=$(xdotool search --name '^Demo$' | head -n 1)
[ -n "$window" ] || fail "no window"

now() { date +%s.%N; }
t0=$(now)
elapsed() { awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.2f", a - b }'; }
alive() { kill -0 "$dpid" 2>/dev/null || fail "the show died at $(elapsed) s ($(tail -n 5 "$work/log" | tr '\n' ' '))"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$dpid/status"; }
fd_count() { find "/proc/$dpid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
log_lines() { wc -l <"$work/log"; }

# The show time as the keys left it: estimated from the cue times and seeks
# (Left/Right 1 s, Up/Down 1/50 s) and the wall clock while not paused.
show_base=0
show_wall=$(now)
paused=0
show_time() {
  if [ "$paused" = 1 ]; then echo "$show_base"; else
    awk -v b="$show_base" -v a="$(now)" -v w="$show_wall" 'BEGIN { printf "%.2f", b + a - w }'
  fi
}
set_show_time() { show_base=$1; show_wall=$(now); }
CUES=(0 14 23 37 52 61 68 75 94 112) # keys 1 to 9 and 0
# The show reads the keyboard's state once per frame, so a press shorter than
# a frame can go unseen (and a missed pause would pass for a hang): keys are
# held for a second, longer than any frame of the busy test machine.
press() {
  xdotool windowfocus --sync "$window" keydown "$1" sleep "${SOAK_KEY_HOLD:-1}" keyup "$1" ||
    fail "the window did not take key $1"
}
KEYS=(Right Left space space Down Up 2 F2 3 Left 4 space space F2 5 Right Up 6 Down)
key_index=0
keys_pressed=0
next_key() {
  local key=${KEYS[key_index]} t
  key_index=$(((key_index + 1) % ${#KEYS[@]}))
  t=$(show_time)
  # Near the end a cue to the start keeps the show going (never while paused:
  # the pause key comes next then).
  if [ "$paused" = 0 ] && awk -v t="$t" -v c="$CUE_BEFORE" 'BEGIN { exit !(t > c) }'; then key=1; fi
  echo "$(elapsed) s: key $key at show time $t" >>"$work/keys"
  press "$key"
  keys_pressed=$((keys_pressed + 1))
  case $key in
    space)
      if [ "$paused" = 1 ]; then paused=0; set_show_time "$t"; else paused=1; set_show_time "$t"; fi ;;
    Right) set_show_time "$(awk -v t="$t" 'BEGIN { print t + 1 }')" ;;
    Left) set_show_time "$(awk -v t="$t" 'BEGIN { print (t > 1 ? t - 1 : 0) }')" ;;
    Down) set_show_time "$(awk -v t="$t" 'BEGIN { print t + 0.02 }')" ;;
    Up) set_show_time "$(awk -v t="$t" 'BEGIN { print (t > 0.02 ? t - 0.02 : 0) }')" ;;
    [0-9]) set_show_time "${CUES[$(((key + 9) % 10))]}" ;;
  esac
}

rewrites=0
rewrite_content() {
  local kind
  kind=$([ $((rewrites % 2)) = 0 ] && echo broken || echo valid)
  # Written under a new name and renamed, as editors save, so that a reload
  # never sees half a file.
  cp "$work/variants/shader.$kind" "$work/$SHADER.tmp" && mv "$work/$SHADER.tmp" "$work/$SHADER"
  cp "$work/variants/title.$kind" "$work/$TITLE.tmp" && mv "$work/$TITLE.tmp" "$work/$TITLE"
  rewrites=$((rewrites + 1))
}

# The picture: a hash of the window's pixels; a window that does not answer
# within 5 s counts as a hang.
picture() { timeout 5 import -silent -window "$window" rgb:- 2>/dev/null | md5sum | cut -c1-32; }
playing() { # not paused and before the end of the last measure
  [ "$paused" = 0 ] && awk -v t="$(show_time)" -v e="$SHOW_END" 'BEGIN { exit !(t >= 0.5 && t < e - 0.5) }'
}

echo "soak: playing the default show for $MINUTES min (samples every 10 s: time, resident memory, descriptors, log lines)"
printf '%8s %10s %4s %10s\n' "seconds" "RSS (kB)" "fds" "log lines" | tee "$work/samples"
fd_base=""
fd_max_between=0
declare -a minute_lines=()
last_picture=""
last_change=$(now)
next_rewrite=2
next_key_at=3
next_sample=0
next_minute=60
lines_at_start=$(log_lines)
lines_at_minute=$lines_at_start
declare -a rss_samples=()
while :; do
  alive
  t=$(elapsed)
  whole=${t%.*}

  if [ "$whole" -ge "$next_sample" ]; then
    rss=$(rss_kb)
    fds=$(fd_count)
    printf '%8d %10d %4d %10d\n' "$whole" "$rss" "$fds" "$(log_lines)" | tee -a "$work/samples"
    rss_samples+=("$whole $rss")
    next_sample=$((next_sample + 10))
  fi
  if [ "$whole" -ge "$next_minute" ]; then
    lines=$(log_lines)
    minute_lines+=($((lines - lines_at_minute)))
    lines_at_minute=$lines
    next_minute=$((next_minute + 60))
  fi
  # The last sample and the last minute are taken before the end.
  [ "$whole" -ge "$DURATION" ] && break
  if [ "$whole" -ge "$next_rewrite" ]; then
    fds=$(fd_count)
    if [ -z "$fd_base" ]; then
      fd_base=$fds
    elif [ "$fds" -gt "$fd_base" ]; then
      fail "$fds open descriptors before rewrite $rewrites at $t s, $fd_base before the first"
    fi
    rewrite_content
    next_rewrite=$((next_rewrite + 2))
  elif [ -n "$fd_base" ]; then
    fds=$(fd_count)
    [ "$fds" -gt "$fd_max_between" ] && fd_max_between=$fds
    [ "$fds" -le $((fd_base + 1)) ] || fail "$fds open descriptors at $t s, between reloads, $fd_base before the first"
  fi
  if [ "$whole" -ge "$next_key_at" ]; then
    next_key
    next_key_at=$((next_key_at + 3))
  fi

  pic=$(picture) || true
  [ -n "$pic" ] && [ "$pic" != "d41d8cd98f00b204e9800998ecf8427e" ] || fail "the window did not answer a screenshot at $t s"
  if [ "$pic" != "$last_picture" ] || ! playing; then
    last_picture=$pic
    last_change=$(now)
  elif awk -v a="$(now)" -v b="$last_change" 'BEGIN { exit !(a - b > 5) }'; then
    fail "the picture has not changed for 5 s at $t s while the show plays (show time about $(show_time) s)"
  fi
  sleep 0.4
done

# The end: Escape, and the show must leave with status 0.
if [ "$paused" = 1 ]; then press space; fi
end_show_with_escape "$window" 300
[ "$show_status" = 0 ] || fail "the show ended with status $show_status"

# Memory: from the first sample at or after the reference time to the last.
ref_rss=""
for s in "${rss_samples[@]}"; do
  set -- $s
  if [ -z "$ref_rss" ] && [ "$1" -ge "$REFERENCE" ]; then ref_rss=$2; ref_t=$1; fi
  end_rss=$2
  end_t=$1
done
[ -n "$ref_rss" ] || fail "no memory sample after $REFERENCE s"
growth=$((end_rss - ref_rss))
echo "soak: resident memory $ref_rss kB at $ref_t s, $end_rss kB at $end_t s: $growth kB"
echo "soak: $rewrites rewrites of the shader and the title, $keys_pressed keys; descriptors $fd_base before every rewrite, at most $fd_max_between between"
echo "soak: log lines per minute: ${minute_lines[*]}"
[ "$growth" -le "$GROWTH_KB" ] || fail "resident memory grew by $growth kB (more than $GROWTH_KB kB) from $ref_t s to the end"
if [ ${#minute_lines[@]} -ge 2 ]; then
  first=${minute_lines[0]}
  for ((m = 1; m < ${#minute_lines[@]}; m++)); do
    n=${minute_lines[m]}
    [ "$n" -le $((first * 5 / 4 + 20)) ] || fail "minute $((m + 1)) printed $n log lines, the first $first"
  done
fi
echo "soak: $MINUTES min of playback with keys and reloads: no crash, no hang, memory, descriptors and log flat"
