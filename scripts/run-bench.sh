#!/usr/bin/env bash
# Runs every benchmark and prints one table. Installs and builds what is
# missing first (like setup.sh), into build-bench (Release), then measures
# under a virtual X server with silent audio:
#   1. start-up of the real show up to its first presented frame, with its
#      parts, and music decoding against wvunpack;
#   2. the engine's processor cost per frame;
#   3. teapot re-tessellation against OpenGL's evaluators;
#   4. the sphere field's full-quality frame against its plain ray cast;
#   5. the binary model cache against converting the LightWave object;
#   6. capture throughput against plain rendering;
#   7. the video path (frames streamed into ffmpeg) against drawing alone and
#      against capture, and the whole show rendered to MP4 by
#      scripts/render-video.sh against drawing its frames alone (the whole-show
#      pair takes about ten minutes more and is left out with --quick);
#   8. the timeline: one frame's evaluation of 100 tracks of 1,000 keys, and
#      reading a timeline file of 1 MB;
#   9. the browser editor: the show's processor time per frame with a page
#      connected and idle against the show without the editor, and the frames
#      from a key edit to the page's picture of it.
# Every benchmark's own output is kept in build-bench/bench-results/.
#   run-bench.sh [--quick]      (--quick: fewer repetitions, rougher figures)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-bench
OUT=$BUILD/bench-results

if [ -z "${RUN_BENCH_MEASURE:-}" ]; then
  bash "$ROOT/scripts/setup.sh" "$BUILD" -DDEMO_BENCH=ON -DCMAKE_BUILD_TYPE=Release
  # The start-up probe is preloaded into the show; see bench/first_frame_probe.c.
  cc -O2 -Wall -shared -fPIC -o "$BUILD/first_frame_probe.so" "$ROOT/bench/first_frame_probe.c" -ldl
  mkdir -p "$OUT"
  export RUN_BENCH_MEASURE=1 SDL_AUDIODRIVER=dummy
  if [ -n "${DISPLAY:-}" ] && [ -n "${RUN_BENCH_USE_DISPLAY:-}" ]; then
    exec bash "$0" "$@"
  fi
  . "$ROOT/scripts/lib/xserver.sh"
  xwork=$(mktemp -d)
  trap 'stop_xserver; rm -rf "$xwork"' EXIT
  start_xserver "$xwork" || exit 1
  bash "$0" "$@"
  exit $?
fi

# ---------------------------------------------------------------------------
# Measuring, under X.

QUICK=0
[ "${1:-}" = "--quick" ] && QUICK=1
RUNS=$([ $QUICK = 1 ] && echo 3 || echo 7)
cd "$ROOT"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
result() { { grep -h "^RESULT $1 " "$OUT"/*.txt 2>/dev/null || true; } | tail -1 | cut -d' ' -f3-; }
field() { echo "$1" | awk -v n="$2" '{ print $n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }'; }
run() { # name, command...: runs one benchmark, keeping its output. A busy X
  # server now and then refuses a connection: such a run is tried again.
  local name=$1; shift
  echo "run-bench: $name" >&2
  for try in 1 2 3; do
    if "$@" > "$OUT/$name.txt" 2>&1 && ! grep -q "ERROR OCCURRED" "$OUT/$name.txt"; then
      return 0
    fi
    echo "run-bench: $name failed (try $try), see $OUT/$name.txt" >&2
    sleep 1
  done
}

# 1. Start-up of the real executable: wall clock from just before exec to the
# return of its first buffer swap, split at the log lines it prints on the way.
startup_once() { # prints: total exec window music audio shader pictures first_frame
  local log
  for _ in 1 2 3; do
    log=$( (T0=$EPOCHREALTIME; echo "@@START $T0"; LD_PRELOAD="$BUILD/first_frame_probe.so" exec "$BUILD/demo") 2>&1 ) || true
    echo "$log" | grep -q "^@@STAMP .* frame$" && break
    sleep 1
  done
  echo "$log" | awk '
    /^@@START / { t0 = $2; next }
    /^@@STAMP / { if ($3 == "frame") frame = $2; else if (last != "") mark[last] = $2; next }
    /^$/ { next }
    { last = "" }
    /\]: screen res =/ { last = "init" }
    /\]: Max draw buffers =/ { last = "gl" }
    /\]: freq=/ { last = "music" }
    /\]: buffer samples=/ { last = "audio" }
    /\]: SHADER FAN!/ { last = "shader0" }
    /\[OGL\]: ok/ { if (!("shader1" in mark)) last = "shader1" }
    /debug_font.png/ { last = "pictures" }
    /\]: Started/ { last = "started" }
    function ms(a, b) { return (a != "" && b != "") ? sprintf("%.1f", (b - a) * 1000) : "-" }
    END {
      print ms(t0, frame), ms(t0, mark["init"]), ms(mark["init"], mark["gl"]), ms(mark["gl"], mark["music"]),
        ms(mark["music"], mark["audio"]), ms(mark["shader0"], mark["shader1"]), ms(mark["shader1"], mark["pictures"]),
        ms(mark["started"], frame)
    }'
}
startup() { # label, extra environment...
  local label=$1; shift
  local rows=""
  for _ in $(seq "$RUNS"); do rows+="$(export "$@"; startup_once)"$'\n'; done
  echo "$rows" > "$OUT/startup-$label.txt"
  local line=""
  for col in 1 2 3 4 5 6 7 8; do
    line+="$(echo -n "$rows" | awk -v c=$col 'NF && $c != "-" { print $c }' | median) "
  done
  echo "RESULT startup_$label $line" >> "$OUT/startup-$label.txt"
}
echo "run-bench: start-up (warm and cold shader cache)" >&2
startup warm "MESA_SHADER_CACHE_DISABLE=false"
startup cold "MESA_SHADER_CACHE_DISABLE=true"
run bench_startup "$BUILD/bench_startup" --benchmark_color=false

# 2. Engine cost per frame (processor time), and instructions under callgrind
# when valgrind is installed.
run bench_frame "$BUILD/bench_frame" --benchmark_color=false
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  FRAMES=2000
  for kind in Quiet Check; do
    valgrind --tool=callgrind --callgrind-out-file="$OUT/callgrind.$kind" --collect-atstart=no \
      --toggle-collect="*bench_${kind}Frames*" "$BUILD/bench_frame" --instructions $FRAMES > /dev/null 2>&1 || true
    total=$(callgrind_annotate "$OUT/callgrind.$kind" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
    [ -n "$total" ] && echo "RESULT frame_instructions_$kind $((total / FRAMES))" >> "$OUT/bench_frame.txt"
  done
fi

# 3-6.
# Random interleaving: the three runs of each level are spread over the whole
# benchmark, so a busy moment of the machine does not hit one side only.
run bench_teapot "$BUILD/bench_teapot" --benchmark_color=false --benchmark_enable_random_interleaving=true
run bench_spherefield "$BUILD/bench_spherefield" --benchmark_color=false --benchmark_min_time=$([ $QUICK = 1 ] && echo 1 || echo 3)
run bench_modelcache "$BUILD/bench_modelcache" --benchmark_color=false
run bench_capture "$BUILD/bench_capture" $([ $QUICK = 1 ] && echo 1 || echo 2)

# 7.
run bench_video "$BUILD/bench_video" $([ $QUICK = 1 ] && echo 200 || echo 600)
if [ $QUICK = 0 ]; then
  run bench_video_show "$BUILD/bench_video" --whole-show
  render_whole_show() { # the real script with this build's show, timed; build excluded
    local t0=$EPOCHREALTIME
    DEMO_EXECUTABLE=$BUILD/demo bash "$ROOT/scripts/render-video.sh" "$OUT/vire.mp4" || return 1
    awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "RESULT video_render_s %.2f\n", b - a }'
  }
  run render_video render_whole_show
fi

# 8.
run bench_timeline "$BUILD/bench_timeline" --benchmark_color=false

# 9.
run bench_editor env DEMO_EXECUTABLE="$BUILD/demo" /usr/bin/python3 "$ROOT/bench/bench_editor.py" $([ $QUICK = 1 ] && echo 2 || echo 7)

# ---------------------------------------------------------------------------
# The table.

W=$(result startup_warm); C=$(result startup_cold)
S_MUSIC=$(result music_ms); S_WV=$(result wvunpack_ms); S_SHADER=$(result shader_ms); S_PICS=$(result pictures_ms)
F=$(result frame_us); TP=$(result teapot); MC=$(result modelcache_ms)
TE=$(result timeline_eval_us); TR=$(result timeline_read_ms)
VF=$(result video_fps); VC=$(result video_cpu_ms); VS=$(result video_whole_show_s); VR=$(result video_render_s)
ED=$(result editor_cpu_ms); EFS=$(result editor_edit_frames_paused); EFP=$(result editor_edit_frames_playing)
CT=$(result capture_title); CS=$(result capture_stilllife); CP=$(result capture_pieces_ms)
SF_PLAIN=$(grep -h "process CPU: weights 0" "$OUT/bench_spherefield.txt" 2>/dev/null | sed -E 's/.*weights 0 ([0-9.]+) ms, weights 1 ([0-9.]+) ms, ratio ([0-9.]+).*/\1 \2 \3/' || true)
SF_BARE=$(grep -h "process CPU: bare ray cast" "$OUT/bench_spherefield.txt" 2>/dev/null | sed -E 's/.*bare ray cast ([0-9.]+) ms, full quality \/ bare ray cast ([0-9.]+).*/\1 \2/' || true)
SF_WALL=$(grep -h "wall clock:  weights 0" "$OUT/bench_spherefield.txt" 2>/dev/null | sed -E 's/.*ratio ([0-9.]+).*/\1/' || true)
QI=$(grep -h "^RESULT frame_instructions_Quiet" "$OUT/bench_frame.txt" 2>/dev/null | awk '{ print $3 }' || true)
CI=$(grep -h "^RESULT frame_instructions_Check" "$OUT/bench_frame.txt" 2>/dev/null | awk '{ print $3 }' || true)

echo
echo "Machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(result renderer)"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg). Wall-clock figures follow the load; processor times much less."
echo
printf '%-62s %-34s %s\n' "Figure" "Measured" "Goal"
printf '%-62s %-34s %s\n' "------" "--------" "----"
row() { printf '%-62s %-34s %s\n' "$1" "$2" "$3"; }
row "1. start-up to first frame, warm shader cache (median)" "$(field "$W" 1) ms" ""
row "   exec+static init / SDL+window+GL / music / audio device" "$(field "$W" 2) / $(field "$W" 3) / $(field "$W" 4) / $(field "$W" 5) ms" ""
row "   shader build / pictures+curves / first frame" "$(field "$W" 6) / $(field "$W" 7) / $(field "$W" 8) ms" ""
row "1. start-up to first frame, cold shader cache (median)" "$(field "$C" 1) ms" ""
row "   shader build / first frame" "$(field "$C" 6) / $(field "$C" 8) ms" ""
row "   in-process, cold: shader+first draw / 3 pictures (cpu ms)" "$(field "$S_SHADER" 2) / $(field "$S_PICS" 2) ms" ""
row "1. music decoding vs wvunpack -r (cpu ms)" "$(field "$S_MUSIC" 2) vs $(field "$S_WV" 2) = $(ratio "$(field "$S_MUSIC" 2)" "$(field "$S_WV" 2)")x" "<= 1.2x"
row "   (wall ms)" "$(field "$S_MUSIC" 1) vs $(field "$S_WV" 1) = $(ratio "$(field "$S_MUSIC" 1)" "$(field "$S_WV" 1)")x" ""
row "2. engine per frame at 60 fps, 100 files (cpu)" "$(field "$F" 4) us" "< 20 us"
row "   scheduling / end of frame / end of frame with stat pass" "$(field "$F" 1) / $(field "$F" 2) / $(field "$F" 3) us" ""
[ -n "$QI" ] && row "   instructions: quiet frame / frame with stat pass" "$QI / $CI" ""
row "3. teapot FreshPot vs glEvalMesh2 positions, all levels (cpu)" "$(field "$TP" 3)x (worst level $(field "$TP" 4)x)" "<= 0.5x"
row "   vs evaluators with 14 floats per vertex" "$(field "$TP" 5)x (worst level $(field "$TP" 6)x)" ""
row "   FreshPot, 12 levels / per output vertex" "$(field "$TP" 1) us / $(field "$TP" 2) ns" ""
row "4. sphere field full / plain (weights 1 vs 0, cpu)" "$(field "$SF_PLAIN" 2) / $(field "$SF_PLAIN" 1) ms = $(field "$SF_PLAIN" 3)x (wall $SF_WALL)" "<= 2x"
row "   full / RAYCAST_ONLY build (cpu)" "$(field "$SF_PLAIN" 2) / $(field "$SF_BARE" 1) ms = $(field "$SF_BARE" 2)x" ""
row "5. model cache vs LWO conversion, $(field "$MC" 1) triangles (cpu)" "$(field "$MC" 3) vs $(field "$MC" 2) ms = $(ratio "$(field "$MC" 2)" "$(field "$MC" 3)")x faster" ">= 10x"
row "6. capture vs render, title frames (fps)" "$(field "$CT" 2) vs $(field "$CT" 1) = $(ratio "$(field "$CT" 2)" "$(field "$CT" 1)")" ""
row "6. capture vs render, still-life frames (fps)" "$(field "$CS" 2) vs $(field "$CS" 1) = $(ratio "$(field "$CS" 2)" "$(field "$CS" 1)")" ""
row "   per frame: read-back / TGA write / converter (its cpu)" "$(field "$CP" 1) / $(field "$CP" 2) / $(field "$CP" 3) ($(field "$CP" 4)) ms" ""
row "7. video path vs drawing alone, still-life frames (fps)" "$(field "$VF" 2) vs $(field "$VF" 1) = $(ratio "$(field "$VF" 2)" "$(field "$VF" 1)")" ">= 0.75"
row "   capture vs drawing alone, same frames (fps)" "$(field "$VF" 3) vs $(field "$VF" 1) = $(ratio "$(field "$VF" 3)" "$(field "$VF" 1)")" ""
row "   cpu per frame: drawing / video (ffmpeg) / capture (converters)" "$(field "$VC" 1) / $(field "$VC" 2) ($(field "$VC" 4)) / $(field "$VC" 3) ($(field "$VC" 5)) ms" ""
[ -n "$VR" ] && row "7. whole show to MP4 vs drawing its 4200 frames alone (wall s)" "$(field "$VR" 1) vs $(field "$VS" 1) = $(ratio "$(field "$VR" 1)" "$(field "$VS" 1)")x" "<= 1.4x"
row "8. timeline: 100 tracks x 1000 keys evaluated, per frame (cpu)" "$(field "$TE" 1) us" "<= 5 us"
row "   the same at a new time every frame (seeking, no span hint)" "$(field "$TE" 2) us" ""
row "   timeline: reading a file of $(field "$TR" 2) bytes (cpu)" "$(field "$TR" 1) ms" "<= 50 ms"
row "9. still life per frame, editor connected and idle / none (cpu)" "$(field "$ED" 2) / $(field "$ED" 1) ms = $(field "$ED" 3)x" "<= 1.02x"
row "   of it the editor's threads (civetweb, sender) per frame" "$(field "$ED" 4) ms ($(field "$ED" 5) of a frame)" ""
row "9. frames from a key edit to its picture, paused (median / most)" "$(field "$EFS" 1) / $(field "$EFS" 2)" "<= 2"
row "9. frames from a key edit to its picture, playing (median / most)" "$(field "$EFP" 1) / $(field "$EFP" 2)" "<= 2"
echo
echo "Details: $OUT/"
