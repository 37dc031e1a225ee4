#!/usr/bin/env bash
# Builds every test, and the fuzz targets as replay programs of their seeds
# and kept reproducers, with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (float-to-integer conversions out of range
# included) in the build folder build-asan and runs them; any report fails
# its test. scripts/setup.sh installs clang and its runtime when missing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${ASAN_BUILD_DIR:-$ROOT/build-asan}" BUILD_TYPE=Asan
# Leaks are not checked: the system's memory lives in its arenas, which the
# process hands back whole at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec bash "$ROOT/scripts/test.sh"
