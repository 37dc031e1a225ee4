#!/usr/bin/env bash
# Builds the program and the sample disc and runs the program headless from
# that disc. With no arguments it runs 300 frames (five seconds of console
# time) on the fixed-step clock, so two runs print the same; any arguments
# replace these. The disc is build/disc unless PLATFORM_DISC_ROOT or
# --disc-root names another.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" --target fitness disc
export PLATFORM_DISC_ROOT="${PLATFORM_DISC_ROOT:-$BUILD_DIR/disc}"
if [ $# -eq 0 ]; then
  set -- --frames=300 --fixed-clock=1 --nand-root="$BUILD_DIR/nand" --nwc24-mailbox="$BUILD_DIR/nwc24-mailbox"
fi
"$BUILD_DIR/App/fitness" "$@"
