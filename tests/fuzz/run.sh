#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer over the whole engine) and runs them.
#
#   run.sh build                      configure and build the targets
#   run.sh regress [TARGET...]        run every target once over its seed corpus
#                                     and its kept crashing inputs, no fuzzing
#                                     (quick; for CI). Fails on any report.
#   run.sh fuzz SECONDS [TARGET...]   fuzz each target for SECONDS, one after the
#                                     other on one core; findings are written to
#                                     BUILD/findings/TARGET/, a line per run is
#                                     appended to BUILD/fuzz-log.txt (executions,
#                                     seconds, edges covered at start and end).
#                                     FUZZ_MAX_RUNS=N also ends a target after N
#                                     executions, whichever comes first
#   run.sh corpus                     regenerate tests/fuzz/corpus/ with the
#                                     project's own writers (make_corpus.cpp)
#
# TARGET is the reader name (lwobject, lwscene, ...); the default is all of
# them. The build directory is build-fuzz below the repository root, or
# $FUZZ_BUILD_DIR; FUZZ_NO_BUILD=1 skips rebuilding.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
FUZZ_DIR=$ROOT/tests/fuzz
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

build() {
  # FUZZ_NO_BUILD=1 runs the targets as they are (long campaigns while the
  # tree is being edited).
  [ "${FUZZ_NO_BUILD:-0}" = 1 ] && return 0
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DDEMO_FUZZ=ON -DDEMO_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  local targets=()
  for src in "$FUZZ_DIR"/fuzz_*.cpp; do
    targets+=(--target "$(basename "$src" .cpp)")
  done
  cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}"
}

all_readers() {
  for src in "$FUZZ_DIR"/fuzz_*.cpp; do
    local name
    name=$(basename "$src" .cpp)
    echo "${name#fuzz_}"
  done
}

# Files of a directory (none when it does not exist), NUL-free names assumed.
files_in() {
  [ -d "$1" ] && find "$1" -maxdepth 1 -type f ! -name '.*' | sort
  return 0
}

# Readers with limits far above libFuzzer's default input size get room to
# reach them.
extra_args() {
  case "$1" in
    shader|container|timeline) echo "-max_len=70000" ;;
  esac
  return 0
}

# Seeds that live in the content tree: the shipped timeline files, read
# where they are so that the seeds follow them.
content_seeds() {
  case "$1" in
    timeline) find "$ROOT/content" -mindepth 2 -maxdepth 2 -name timeline.txt -type f 2>/dev/null | sort ;;
  esac
  return 0
}

dict_args() {
  local dict=$FUZZ_DIR/dict/$1.dict
  [ -f "$dict" ] && echo "-dict=$dict"
  return 0
}

regress() {
  local status=0
  for reader in "$@"; do
    local inputs
    mapfile -t inputs < <(files_in "$FUZZ_DIR/corpus/$reader"; files_in "$FUZZ_DIR/regressions/$reader"; content_seeds "$reader")
    if [ ${#inputs[@]} -eq 0 ]; then
      echo "regress $reader: no inputs"
      continue
    fi
    if "$BUILD/fuzz_$reader" -timeout=20 -rss_limit_mb=2048 "${inputs[@]}" >"$BUILD/regress-$reader.log" 2>&1; then
      echo "regress $reader: ${#inputs[@]} inputs ok"
    else
      echo "regress $reader: FAILED (log: $BUILD/regress-$reader.log)"
      tail -n 40 "$BUILD/regress-$reader.log"
      status=1
    fi
  done
  return $status
}

fuzz() {
  local seconds=$1; shift
  local status=0
  for reader in "$@"; do
    local work=$BUILD/fuzz-corpus/$reader findings=$BUILD/findings/$reader
    mkdir -p "$work" "$findings"
    local seed
    while IFS= read -r seed; do
      [ -n "$seed" ] && cp "$seed" "$work/content-$(basename "$(dirname "$seed")")-$(basename "$seed")"
    done < <(content_seeds "$reader")
    local log=$BUILD/fuzz-$reader.log
    echo "fuzz $reader for ${seconds}s ..."
    local rc=0 started=$SECONDS
    # shellcheck disable=SC2046
    "$BUILD/fuzz_$reader" -max_total_time="$seconds" -runs="${FUZZ_MAX_RUNS:--1}" -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" $(dict_args "$reader") $(extra_args "$reader") \
      "$work" "$FUZZ_DIR/corpus/$reader" >"$log" 2>&1 || rc=$?
    local execs
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
    # Edges covered once the corpus is loaded, and at the last status line.
    local cov_start cov_end
    cov_start=$(grep -o 'INITED cov: [0-9]*' "$log" | head -n 1 | grep -o '[0-9]*$' || true)
    cov_end=$(grep -o ' cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
    local result=ok
    [ $rc -ne 0 ] && result="FINDING (see $log and $findings)" && status=1
    printf '%s %-12s %6ss %12s execs  cov %s -> %s  %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$reader" \
      "$((SECONDS - started))" "${execs:-?}" "${cov_start:-?}" "${cov_end:-?}" "$result" | tee -a "$BUILD/fuzz-log.txt"
  done
  return $status
}

corpus() {
  build >/dev/null
  local libs
  libs=$(pkg-config --libs sdl glew glu wavpack zlib)
  clang++ -std=c++17 -O1 -g -fsanitize=address,undefined -I"$ROOT/src" -I"$ROOT/tests" \
    "$FUZZ_DIR/make_corpus.cpp" -o "$BUILD/make_corpus" "$BUILD/libstrativ.a" \
    $libs -lGL -lpnglite -lpthread
  rm -rf "$FUZZ_DIR/corpus.new"
  ASAN_OPTIONS=detect_leaks=0 "$BUILD/make_corpus" "$FUZZ_DIR/corpus.new"
  # Hand-written seeds (files not made by the generator) are kept.
  if [ -d "$FUZZ_DIR/corpus" ]; then
    cp -rn "$FUZZ_DIR/corpus/." "$FUZZ_DIR/corpus.new/"
  fi
  rm -rf "$FUZZ_DIR/corpus"
  mv "$FUZZ_DIR/corpus.new" "$FUZZ_DIR/corpus"
  du -sh "$FUZZ_DIR/corpus"
}

mode=${1:-}
shift || true
case "$mode" in
  build) build ;;
  regress)
    build >/dev/null
    if [ $# -eq 0 ]; then mapfile -t readers < <(all_readers); else readers=("$@"); fi
    regress "${readers[@]}"
    ;;
  fuzz)
    seconds=${1:?seconds}
    shift
    build >/dev/null
    if [ $# -eq 0 ]; then mapfile -t readers < <(all_readers); else readers=("$@"); fi
    cd "$BUILD"
    fuzz "$seconds" "${readers[@]}"
    ;;
  corpus) corpus ;;
  *)
    sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
