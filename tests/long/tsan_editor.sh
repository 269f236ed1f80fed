#!/usr/bin/env bash
# The browser editor's server under ThreadSanitizer: the refusal tests (raw
# requests, handshakes, bad and oversized messages, pages that never read or
# vanish, the show ended with pages connected) and the browser tests run
# against a show built with -DDEMO_TSAN=ON, so that civetweb's threads, the
# sender and the frame loop meet under real traffic. Fails on any race report
# that the suppressions (Mesa and Xlib only) do not cover, or a failed test.
#   tsan_editor.sh BUILD_DIR     (configured with -DDEMO_TSAN=ON)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${1:?usage: tsan_editor.sh BUILD_DIR}
DEMO=$(cd "$BUILD" && pwd)/demo
[ -x "$DEMO" ] || { echo "tsan_editor: no executable at $DEMO" >&2; exit 1; }
grep -q __tsan_init "$DEMO" || { echo "tsan_editor: $DEMO is not built with ThreadSanitizer" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/tsan.supp halt_on_error=0 second_deadlock_stack=1 log_path=$work/tsan"
export DEMO_EXECUTABLE="$DEMO" TEST_SOURCE_DIR="$ROOT"

status=0
for test in test_e2e_editor_requests test_e2e_editor_browser; do
  /usr/bin/python3 "$ROOT/tests/e2e/$test.py" >"$work/$test.log" 2>&1 || {
    status=1
    grep -v '\]: clock ' "$work/$test.log" | tail -n 60
    echo "tsan_editor: $test failed under ThreadSanitizer" >&2
  }
done

reports=$(cat "$work"/tsan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  echo "$reports"
  echo "tsan_editor: ThreadSanitizer reported problems (see above)" >&2
  exit 1
fi
[ $status = 0 ] || exit 1
echo "tsan_editor: no races in the editor's server under its refusal and browser tests"
