#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tagsmith, builds it, and runs the program or
# the tests.
#
#   tools/dev.sh run [ARGS...]   install, build and run Tagsmith with ARGS
#   tools/dev.sh test            install, build and run every test in the
#                                sanitizer build, the worker-thread tests
#                                under the thread sanitizer, every test again
#                                in the optimized build, then each fuzz
#                                target briefly
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

packages=(
  cmake ninja-build g++ pkg-config ccache libexiv2-dev qt6-base-dev qt6-image-formats-plugins
  libtinyxml2-dev unixodbc unixodbc-dev odbcinst libfreexl-dev libxcb1-dev libgtest-dev googletest
  libbenchmark-dev gdb
)
test_packages=(exiv2 libimage-exiftool-perl libsqliteodbc libxml2-utils imagemagick xvfb xauth
  desktop-file-utils libglib2.0-bin python3-gi clang-14 libclang-rt-14-dev)
# An independent spreadsheet reader for the workbook tests, without the
# desktop it would otherwise recommend.
lean_test_packages=(libreoffice-calc-nogui)

# install_packages [--no-install-recommends] PACKAGE...
install_packages() {
  local options=()
  [ "${1:-}" = --no-install-recommends ] && options=("$1") && shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

# Starts a preset's build in the background at low priority (its own process
# group, so that a failure elsewhere stops it), its output in
# build/<preset>-behind.log; finish_build waits for it and fails as it did.
declare -A build_pids=()
build_behind() {
  local preset=$1
  mkdir -p build
  if [ "$preset" = fuzz ]; then
    setsid nice -n 10 tools/fuzz.sh --build-only >"build/$preset-behind.log" 2>&1 &
  else
    setsid bash -c 'cmake --preset "$1" && nice -n 10 cmake --build --preset "$1"' _ "$preset" \
      >"build/$preset-behind.log" 2>&1 &
  fi
  build_pids[$preset]=$!
}

finish_build() {
  local preset=$1 status=0
  wait "${build_pids[$preset]}" || status=$?
  unset "build_pids[$preset]"
  if [ "$status" -ne 0 ]; then
    echo "The $preset build failed (build/$preset-behind.log):" >&2
    grep -E -A5 'error|FAILED' "build/$preset-behind.log" | head -n 60 >&2 || tail -n 40 "build/$preset-behind.log" >&2
    exit 1
  fi
  echo "Built the $preset preset (build/$preset-behind.log)"
}

stop_builds_behind() {
  local pid
  for pid in "${build_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
}
trap stop_builds_behind EXIT

mode=${1:-run}
[ $# -gt 0 ] && shift
case "$mode" in
  run)
    install_packages "${packages[@]}"
    build default
    exec build/default/desktop/tagsmith "$@"
    ;;
  test)
    install_packages "${packages[@]}" "${test_packages[@]}"
    install_packages --no-install-recommends "${lean_test_packages[@]}"
    # Every test runs in the sanitizer build (address and undefined-behaviour
    # checks). Every test runs again in the optimized build that
    # `tools/dev.sh run` makes, which is the program people run and differs
    # from the sanitizer build (the crash handler, for one, is installed only
    # there: its core dump and the sanitizer's shadow memory rule each other
    # out); the whole suite there takes about as long as the tests that start
    # the programs alone.
    # The later builds compile (at low priority) while the tests run, which
    # leave cores idle while they wait on files and windows; most tests are a
    # process start of a few tenths of a second: one per core.
    jobs=$(nproc)
    build asan
    build_behind tsan
    build_behind fuzz
    build_behind default
    ctest --preset asan -j "$jobs"
    finish_build tsan
    ctest --preset tsan -j "$jobs"
    finish_build default
    ctest --preset default -j "$jobs"
    finish_build fuzz
    # Each fuzz target for 20 seconds (in parallel), so that a regression shows.
    tools/fuzz.sh 20
    ;;
  *)
    echo "usage: tools/dev.sh run [ARGS...] | tools/dev.sh test" >&2
    exit 2
    ;;
esac
