#!/usr/bin/env bash
# Installs what the project needs on Debian 12, configures and builds it, and
# generates the content that is missing. Sourced by run-show.sh and run-tests.sh.
#   setup.sh [BUILD_DIR [extra cmake args...]]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
shift || true

PACKAGES=(build-essential cmake pkg-config clang libclang-rt-14-dev nlohmann-json3-dev
  libsdl1.2-dev libglew-dev libglu1-mesa-dev libpnglite-dev zlib1g-dev
  libwavpack-dev wavpack libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick ffmpeg fonts-dejavu-core fonts-urw-base35
  libcivetweb-dev chromium chromium-driver python3-selenium python3-websocket)

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  # BUILD_TARGETS (space-separated) builds only those, e.g. just the show.
  local targets=()
  for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}

generate_missing_content() {
  local dir=$1
  if [ ! -f "$ROOT/content/shared/music.wv" ] && [ -x "$dir/make_music" ]; then
    echo "setup: generating content/shared/music.wv"
    "$dir/make_music" "$ROOT/content/shared/music.wv"
  fi
  for f in title.png greets.png debug_font.png; do
    if [ ! -f "$ROOT/content/shared/$f" ]; then
      echo "setup: generating content/shared images"
      bash "$ROOT/tools/make_images.sh" "$ROOT/content/shared"
      break
    fi
  done
}

# One build at a time into a build directory: two commands started together
# (two renders, a render and a show) would otherwise compile over each other.
# The lock goes when this script ends.
lock_build_dir() {
  local dir=$1
  mkdir -p "$dir"
  exec 9>"$dir/.setup.lock"
  if ! flock -n 9; then
    echo "setup: waiting for another build in $dir to finish"
    flock 9
  fi
}

install_missing_packages
lock_build_dir "$BUILD_DIR"
configure_and_build "$BUILD_DIR" "$@"
generate_missing_content "$BUILD_DIR"
