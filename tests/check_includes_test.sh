#!/usr/bin/env bash
# The include check against small planted trees: each planted fault must fail
# it with a line naming the file, and the clean tree must pass.
#
#   bash tests/check_includes_test.sh [SOURCE_ROOT]
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
CHECK="$ROOT/tests/check_includes.sh"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

# A tree with one file per layer, each including only what it may.
plant_clean() {
  rm -rf "$TMP/tree"
  mkdir -p "$TMP/tree"/{Platform/OS,Engine/Util,Core/x,Game/Scene,Game/JORV,App}
  cd "$TMP/tree"
  echo '#pragma once' > Platform/OS/OS.h
  echo '#include "Platform/OS/OS.h"' > Engine/Util/Util.h
  echo '#include "Engine/Util/Util.h"' > Core/x/xBase.h
  echo '#include "Core/x/xBase.h"' > Game/Scene/zScene.h
  printf '#include "Game/Scene/zScene.h"\n' > Game/JORV/zExercise.h
  printf '#include "Game/JORV/zExercise.h"\n' > App/main.cpp
}

failures=0
expect() {  # expect pass|fail NAME TEXT
  local want="$1" name="$2" text="${3:-}" out status=0
  out="$(bash "$CHECK" "$TMP/tree" 2>&1)" || status=$?
  if [[ "$want" == pass && $status -ne 0 ]]; then
    echo "FAIL $name: the check refused a clean tree: $out"
    failures=$((failures + 1))
  elif [[ "$want" == fail && ( $status -eq 0 || "$out" != *"$text"* ) ]]; then
    echo "FAIL $name: expected a refusal naming '$text', got status $status: $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

plant_clean
expect pass "a clean tree"

plant_clean
echo '#include "Game/JORV/zExercise.h"' >> Game/Scene/zScene.h
expect fail "the game layer includes the fitness layer" "Game/Scene/zScene.h:2"

plant_clean
echo '#include "../JORV/zExercise.h"' >> Game/Scene/zScene.h
expect fail "a relative include of the fitness layer" "Game/Scene/zScene.h:2"

plant_clean
echo '#include "Game/Scene/zScene.h"' >> Core/x/xBase.h
expect fail "the core includes the game" "Core/x/xBase.h:2"

plant_clean
echo '#pragma once' > Game/zLoose.h
expect fail "a game source directly in Game/" "Game/zLoose.h"

plant_clean
mkdir -p Game/Misc && echo '#pragma once' > Game/Misc/zThing.h
expect fail "a game source in a folder that is no area" "Game/Misc/zThing.h"

((failures == 0)) || { echo "$failures planted case(s) not caught"; exit 1; }
echo "every planted case caught"
