#!/usr/bin/env bash
# Builds everything and runs every test. The build prints nothing unless it
# fails; of the tests, only the failures (with their output) and ctest's
# closing summary are shown.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
quiet_build all
cd "$BUILD_DIR"
# ctest names every test twice (started, passed): those lines are dropped.
ctest --output-on-failure -j"$(nproc)" --timeout 600 |
  grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
