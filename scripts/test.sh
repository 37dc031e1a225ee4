#!/usr/bin/env bash
# Builds everything and runs every test. The build prints nothing unless it
# fails; of the tests, only the failures (with their output) and ctest's
# closing summary are shown. Both say how far they are every 20 seconds
# while they run (scripts/setup.sh, PROGRESS_SECONDS).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
quiet_build all
cd "$BUILD_DIR"

# How far the tests are: the entries ctest has ended, of how many.
tests_done() {
  local ended total
  ended=$(grep -aEc '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$1" || true)
  total=$(grep -aEom1 '^ *[0-9]+/[0-9]+ Test ' "$1" | grep -Eo '/[0-9]+' | tr -d / || true)
  if [[ -z "$total" ]]; then echo "the first test entries are running, "; else echo "${ended} of ${total} test entries done, "; fi
}
log="$BUILD_DIR/test.log"
status=0
with_progress "running the tests" "$log" --how=tests_done ctest --output-on-failure -j"$(nproc)" --timeout 600 || status=$?
# ctest names every test twice (started, passed): those lines are dropped.
grep -aEv '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log" || true
exit "$status"
