#!/usr/bin/env bash
# ensure_packages PKG...: installs the Debian packages of the list that are
# missing, as root or through sudo, waiting (up to ten minutes) for another
# install that holds the package lock instead of failing at once. Sourced by
# setup.sh and fuzz.sh.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}" >&2
  local SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  local APT=($SUDO apt-get -o DPkg::Lock::Timeout=600)
  "${APT[@]}" update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y -qq "${missing[@]}" >/dev/null
}
