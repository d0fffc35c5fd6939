#!/usr/bin/env bash
# Installs the Debian packages Tamsel needs that are not there yet: what a bare
# Debian 12 lacks to build the window and tamsel-grep, run every test and the
# fuzz targets, and make the .deb package.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail

packages=(
  cmake g++ make pkg-config dpkg-dev file   # build, and CPack's .deb (dpkg-shlibdeps)
  libgtest-dev                              # unit tests
  libmecab-dev mecab-ipadic-utf8            # words: MeCab and its default dictionary
  clang libclang-rt-14-dev                  # Clang build and libFuzzer
  # The window. qt6-charts-dev pulls in Qt's OpenGL libraries but, without
  # recommends, not their CMake files: without libqt6opengl6-dev Qt6Charts
  # cannot be found at all.
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-svg-dev                               # the chart saved as SVG
  qt6-translations-l10n                     # Qt's own dialogs in the user's language
  fonts-ipafont-gothic                      # Japanese captions on Linux
  desktop-file-utils                        # checks the installed .desktop entry
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
