#!/usr/bin/env bash
# ensure_packages PKG...: installs the Debian packages of the list that are
# missing, as root or through sudo, waiting (up to ten minutes) for another
# install that holds the package lock instead of failing at once. Sourced by
# setup.sh and fuzz.sh.
ensure_packages() {
  local missing=() p installed
  # One question for the whole list: a look per package costs a tenth of a
  # second each, which a run with nothing to build would wait for.
  installed=" $(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null | awk '$2 == "ii" {print $1}' | tr '\n' ' ' || true) "
  for p in "$@"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}" >&2
  local SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  local APT=($SUDO apt-get -o DPkg::Lock::Timeout=600)
  "${APT[@]}" update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y -qq "${missing[@]}" >/dev/null
}

# compiler_cache_settings ROOT: clones on the same machine share the compiler
# cache, so paths are taken relative to the source root to hash alike; clang's
# builds read the standard headers precompiled (CMakeLists.txt), which the
# cache takes as they are, without their time stamps.
compiler_cache_settings() {
  export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
}
