#!/usr/bin/env bash
# Builds the program, the format writers in tools/ (build/tools/...) and the
# sample disc (build/disc, from content/), and runs the program headless from
# that disc; the build prints nothing unless it fails.
#
# Unless the caller sets them (as --name=value, --name value or PLATFORM_NAME
# in the environment), the run has these defaults: the sample disc with its
# workout's motion recording and movie-call script, 7200 frames (two minutes
# of console time) on the fixed-step clock, with the storage and mailbox
# folders under the build folder. The workout script loads the save an
# earlier run wrote there, so the player's history adds up from run to run
# (a later console day: --clock-start="2026-01-06 09:00:00"). Any other
# option is passed on: `bash scripts/run.sh --progress=60`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
quiet_build fitness all-tools disc

defaults=(--disc-root="$BUILD_DIR/disc" --motion="$BUILD_DIR/workout.motion.packed" --movie-calls="$ROOT/content/workout.calls" --frames=7200 --fixed-clock=1 --nand-root="$BUILD_DIR/nand" --nwc24-mailbox="$BUILD_DIR/nwc24-mailbox")
args=()
for d in "${defaults[@]}"; do
  name="${d%%=*}"
  env="${name#--}"
  env="PLATFORM_${env^^}"
  env="${env//-/_}"
  given="${!env+set}"
  for a in "$@"; do
    if [[ "$a" == "$name" || "$a" == "$name="* ]]; then given=set; fi
  done
  if [[ -z "$given" ]]; then args+=("$d"); fi
done
exec "$BUILD_DIR/App/fitness" "${args[@]}" "$@"
