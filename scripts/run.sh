#!/usr/bin/env bash
# Builds the program and runs it headless.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" --target fitness
"$BUILD_DIR/App/fitness" "$@"
