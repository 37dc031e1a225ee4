#!/usr/bin/env bash
# Builds the program and runs it headless. With no arguments it runs 300
# frames (five seconds of console time) on the fixed-step clock, so two runs
# print the same; any arguments replace these.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" --target fitness
if [ $# -eq 0 ]; then
  set -- --frames=300 --fixed-clock=1 --nand-root="$BUILD_DIR/nand" --nwc24-mailbox="$BUILD_DIR/nwc24-mailbox"
fi
"$BUILD_DIR/App/fitness" "$@"
