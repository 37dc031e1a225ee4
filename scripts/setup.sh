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

# Clones on the same machine share the compiler cache: paths are taken
# relative to the source root so they hash alike.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-CI}" "${COMPILERS[@]}" >/dev/null

# Builds the given targets and prints the build's lines only when it fails;
# the compiler's warnings are shown either way (the build is meant to give
# none).
quiet_build() {
  local log="$BUILD_DIR/build.log"
  # A first build takes minutes: say so rather than stay silent.
  if [[ ! -e "$log" ]]; then
    echo "setup: first build of $* in $BUILD_DIR (about 5 minutes on 8 cores, 15 on 2)" >&2
  fi
  if ! cmake --build "$BUILD_DIR" --target "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: the build failed (its output is in $log)" >&2
    return 1
  fi
  if grep -q "warning:" "$log"; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$log" >&2
  fi
}
