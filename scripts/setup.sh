#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing, and
# configures the build folder. Sourced by run.sh and test.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

source "$ROOT/scripts/packages.sh"
PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev ccache libpng-dev)
COMPILERS=()
if [[ "${BUILD_TYPE:-CI}" == "Asan" ]]; then
  # The sanitizer build is clang's: its undefined-behaviour sanitizer also
  # checks float-to-integer conversions, which GCC's cannot. Its runtime
  # package carries the sanitizers' (and libFuzzer's) libraries.
  PACKAGES+=(clang-14 libclang-rt-14-dev)
  COMPILERS=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
  # A folder configured with another compiler is configured afresh.
  if [[ -f "$BUILD_DIR/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$BUILD_DIR/CMakeCache.txt"; then
    rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
  fi
else
  # Mesa's off-screen renderer is the software pipe's benchmark peer
  # (bench/RasterPeerBench.cpp): wanted only where benchmarks are built, which
  # the sanitizer build does not do.
  PACKAGES+=(libosmesa6-dev)
fi
ensure_packages "${PACKAGES[@]}"

compiler_cache_settings "$ROOT"

# A folder configured already for this source tree and build type is not
# configured again: its build files re-run CMake themselves when a CMake file
# changes or a source file comes or goes, and a configure that finds nothing
# new still takes seconds.
configured() {
  local cache="$BUILD_DIR/CMakeCache.txt"
  [[ -f "$BUILD_DIR/build.ninja" && -f "$cache" ]] &&
    grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$ROOT" "$cache" &&
    grep -qx "CMAKE_BUILD_TYPE:STRING=${BUILD_TYPE:-CI}" "$cache"
}
if ! configured; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-CI}" "${COMPILERS[@]}" >/dev/null
fi

# Runs a command with its output into a log; every PROGRESS_SECONDS (20) it
# runs, a line on standard error says what it does, for how long, and how
# far it is, as the function named by "how" (given the log) tells: by
# default the step of the build's last line ("312 of 785 steps done"). A
# quick command says nothing and is not held up. Returns its status.
#   with_progress "building all" build.log [--how=FUNCTION] command...
with_progress() {
  local what="$1" log="$2" how=build_steps
  shift 2
  if [[ "${1:-}" == --how=* ]]; then how="${1#--how=}"; shift; fi
  local status=0 pid ticker
  "$@" >"$log" 2>&1 &
  pid=$!
  progress_ticker "$what" "$log" "$how" &
  ticker=$!
  wait "$pid" || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return "$status"
}
build_steps() {
  local step
  step=$(tail -n 1 "$1" 2>/dev/null | grep -aEo '^\[[0-9]+/[0-9]+\]' | tr -d '[]' || true)
  if [[ -n "$step" ]]; then echo "${step%/*} of ${step#*/} steps done, "; fi
}
progress_ticker() {
  local what="$1" log="$2" how="$3" every="${PROGRESS_SECONDS:-20}" nap
  trap '[[ -n "${nap:-}" ]] && kill "$nap" 2>/dev/null; exit 0' TERM
  SECONDS=0
  while :; do
    sleep "$every" &
    nap=$!
    wait "$nap"
    echo "setup: $what: $("$how" "$log")$((SECONDS / 60)) min $((SECONDS % 60)) s" >&2
  done
}

# Builds the given targets and prints the build's lines only when it fails;
# the compiler's warnings are shown either way (the build is meant to give
# none). A long build says how far it is every 20 seconds.
quiet_build() {
  local log="$BUILD_DIR/build.log"
  # A first build takes minutes: say so rather than stay silent.
  if [[ ! -e "$log" ]]; then
    echo "setup: first build of $* in $BUILD_DIR (about 1.5 minutes on 8 cores, 5 on 2)" >&2
  fi
  if ! with_progress "building $*" "$log" cmake --build "$BUILD_DIR" --target "$@"; then
    cat "$log" >&2
    echo "setup: the build failed (its output is in $log)" >&2
    return 1
  fi
  if grep -aq "warning:" "$log"; then
    grep -av '^\[[0-9]*/[0-9]*\] ' "$log" >&2
  fi
}
