#!/usr/bin/env bash
# Builds the project (normal and AddressSanitizer+UndefinedBehaviorSanitizer)
# and runs the whole test suite under a virtual X server, then a short
# playback and the browser editor's tests under ThreadSanitizer and a
# two-minute soak of the normal build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

bash scripts/setup.sh "$ROOT/build"
bash scripts/setup.sh "$ROOT/build-asan" -DDEMO_ASAN=ON -DCMAKE_BUILD_TYPE=Debug
bash scripts/setup.sh "$ROOT/build-tsan" -DDEMO_TSAN=ON -DDEMO_TESTS=OFF

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_suite() {
  local dir=$1
  echo "=== tests: $(basename "$dir") ==="
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
    ctest --test-dir "$dir" --output-on-failure -j2 --timeout 600
}

status=0
run_suite "$ROOT/build" || status=1
run_suite "$ROOT/build-asan" || status=1
echo "=== AddressSanitizer + UndefinedBehaviorSanitizer: the default show, captured ==="
bash tests/sanitizers/run_asan_show.sh "$ROOT/build-asan" || status=1
echo "=== Fuzz targets: seed corpora and kept crashing inputs ==="
bash tests/fuzz/run.sh regress || status=1
echo "=== ThreadSanitizer: playback ==="
bash tests/long/tsan_playback.sh "$ROOT/build-tsan" || status=1
echo "=== ThreadSanitizer: the browser editor's server under its tests ==="
bash tests/long/tsan_editor.sh "$ROOT/build-tsan" || status=1
echo "=== Soak: two minutes of playback with rehearsal keys and reloads ==="
bash tests/long/soak.sh 2 "$ROOT/build" || status=1
exit $status
