#!/usr/bin/env bash
# Fails when a layer includes a higher one, naming file and line.
#
#   bash tests/check_includes.sh [SOURCE_ROOT]
#
# Layers, lowest first: Platform; Shared/Container; Engine; the rest of
# Shared; Core; Game; Game/JORV; App. tools/, tests/ and bench/ sit above them
# all. A file may include its own layer and the layers below it.
#
# The one exception: the engine may include the game core's leaf helpers
# listed in ENGINE_MAY_INCLUDE, and each of those includes nothing above
# Platform.
#
# The game layer lives in one folder per area (GAME_AREAS) below the fitness
# layer, Game/JORV; no source stands directly in Game/ or in another folder.
#
# Console-facing platform headers (every header under Platform/ except the
# host side: Platform/Host/ and *Host.h, *Internal.h) include no host header
# (<pthread.h>, <unistd.h>, <sys/...>): only the C++ standard library's.
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

ENGINE_MAY_INCLUDE=(
  Core/x/xString.h  # the string hash
  Core/x/xDate.h    # dates
  Core/x/xMath.h    # angle wrapping used by the engine's angle serialiser
  Core/x/xRand.h    # the game's random numbers, drawn by texture-animation customisers
)

GAME_AREAS=(App Scene Player Input Gesture AI UI Camera Effects Sound World JORV)

misplaced=0
while IFS= read -r f; do
  area="${f#Game/}"
  area="${area%%/*}"
  if [[ "$f" != Game/*/* ]] || [[ " ${GAME_AREAS[*]} " != *" $area "* ]]; then
    echo "$f: a game source outside the areas' folders (${GAME_AREAS[*]})"
    misplaced=$((misplaced + 1))
  fi
done < <(find Game -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.c' -o -name '*.cpp' \) 2>/dev/null | LC_ALL=C sort)

mapfile -t FILES < <(find Platform Shared Engine Core Game App \
  -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.c' -o -name '*.cpp' \) 2>/dev/null | LC_ALL=C sort)
((${#FILES[@]})) || { echo "check_includes: no sources under $ROOT" >&2; exit 2; }

awk -v allowed="${ENGINE_MAY_INCLUDE[*]}" '
function rank(p) {
  if (p ~ /^Platform\//) return 0
  if (p ~ /^Shared\/Container\//) return 1
  if (p ~ /^Engine\//) return 2
  if (p ~ /^Shared\//) return 3
  if (p ~ /^Core\//) return 4
  if (p ~ /^Game\/JORV\//) return 6
  if (p ~ /^Game\//) return 5
  if (p ~ /^App\//) return 7
  if (p ~ /^(tools|tests|bench)\//) return 8
  return -1  # not part of the source tree (a host or library header)
}
# "a/b/../c" -> "a/c"
function normalise(p,   parts, n, i, out, k) {
  n = split(p, parts, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "." || parts[i] == "") continue
    if (parts[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
    out[++k] = parts[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
BEGIN {
  split("Platform|Shared/Container|Engine|Shared|Core|Game|Game/JORV|App|tools, tests or bench", name, "|")
  n = split(allowed, list, " ")
  for (i = 1; i <= n; i++) leaf[list[i]] = 1
  bad = 0
}
FNR == 1 {
  from = rank(FILENAME); dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
  consoleFacing = FILENAME ~ /^Platform\/.*\.h$/ && FILENAME !~ /^Platform\/Host\// && FILENAME !~ /(Host|Internal)\.h$/
}
consoleFacing && /^[ \t]*#[ \t]*include[ \t]*<[^>]*\.h>/ {
  inc = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", inc)
  printf "%s:%d: a console-facing platform header includes the host header %s\n", FILENAME, FNR, inc
  bad++
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
  inc = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", inc)
  sub(/".*$/, "", inc)
  # Names are given from the source root; a name that is not one is taken
  # relative to the including file.
  target = rank(inc) >= 0 ? inc : normalise(dir "/" inc)
  to = rank(target)
  if (to < 0) next
  if (FILENAME in leaf && to > 0) {
    printf "%s:%d: includes %s, but the engine includes this file, so it may include only Platform\n", FILENAME, FNR, target
    bad++
  } else if (to > from && !(from == 2 && target in leaf)) {
    printf "%s:%d: %s includes %s from %s, a higher layer\n", FILENAME, FNR, name[from + 1], target, name[to + 1]
    bad++
  }
}
END {
  if (bad) { printf "%d include(s) against the layers\n", bad; exit 1 }
}
' "${FILES[@]}"
((misplaced == 0)) || { echo "$misplaced game source(s) outside the areas' folders"; exit 1; }
