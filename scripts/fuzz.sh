#!/usr/bin/env bash
# Fuzzes the readers of disc data with libFuzzer (see fuzz/FuzzTarget.h):
# builds every target with clang and the address and undefined-behaviour
# sanitizers in the build folder build-fuzz, seeds each one from the tools'
# writers and runs it for a while. Not part of the test command: the normal
# build replays the seeds and the kept reproducers as tests (FuzzReplay.*).
#
#   bash scripts/fuzz.sh                      # every target, 60 s each
#   bash scripts/fuzz.sh pack section_table   # those targets
#   FUZZ_SECONDS=600 FUZZ_JOBS=4 bash scripts/fuzz.sh texture
#   FUZZ_BUILD_JOBS=4 bash scripts/fuzz.sh    # at most 4 compilers at once
#
# The build is clang's, like the sanitizer stage (scripts/test-asan.sh): its
# undefined-behaviour sanitizer also reports float-to-integer conversions out
# of range, which GCC's does not.
#
# What a target finds is written to build-fuzz/findings/<target>/ (crash-*,
# timeout-*, oom-* files). To keep one, copy it to fuzz/reproducers/<target>/:
# the replay test of that target then runs it in every build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${FUZZ_SECONDS:-60}"
JOBS="${FUZZ_JOBS:-1}"

# libFuzzer comes with clang's runtime: Debian's clang-14 and
# libclang-rt-14-dev (installed when missing, as scripts/setup.sh does).
source "$ROOT/scripts/packages.sh"
ensure_packages cmake ninja-build clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libpng-dev ccache

compiler_cache_settings "$ROOT"
# The sanitizer build (-O1, address and undefined behaviour, every report
# fatal), with libFuzzer's coverage in every object; the targets link
# libFuzzer itself (fuzz/CMakeLists.txt).
FLAGS="-fsanitize=fuzzer-no-link"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Asan -DFUZZ=ON \
  -DBUILD_BENCHMARKS=OFF -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$ROOT"/fuzz/targets/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
# Only the targets asked for are built.
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done

log="$BUILD_DIR/fuzz-build.log"
if ! cmake --build "$BUILD_DIR" --target "${build_targets[@]}" ${FUZZ_BUILD_JOBS:+-j"$FUZZ_BUILD_JOBS"} >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz: the build failed (its output is in $log)" >&2
  exit 1
fi

# The arenas go back to the host whole: no leak checks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
status=0
for t in "${targets[@]}"; do
  exe="$BUILD_DIR/fuzz/fuzz_$t"
  corpus="$BUILD_DIR/corpus/$t"
  findings="$BUILD_DIR/findings/$t"
  mkdir -p "$corpus" "$findings"
  FUZZ_WRITE_SEEDS="$corpus" "$exe" 2>/dev/null
  echo "fuzz: $t for ${SECONDS_EACH} s" >&2
  out="$BUILD_DIR/findings/$t.log"
  # Fork mode: a finding is kept and the fuzzing goes on, so one known
  # fault does not hide the next.
  if ! (cd "$findings" && "$exe" "$corpus" -fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
          -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=6000 -detect_leaks=0 \
          -artifact_prefix="$findings/" >"$out" 2>&1); then
    status=1
  fi
  runs=$(grep -aEo '^#[0-9]+:' "$out" | tail -1 | tr -d '#:')
  found=$(find "$findings" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' | wc -l)
  echo "fuzz: $t: ${runs:-0} executions, $found findings kept in $findings" >&2
done
exit "$status"
