#!/usr/bin/env bash
# Installs the Debian packages Tavorine needs to build and run. The tests need more:
# scripts/install-test-deps.sh.
#   scripts/install-deps.sh [LIST]   LIST names the package list: build (default) or test
set -euo pipefail

# What Tavorine needs to build and run.
build=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libxcb1-dev
  xterm
)

# What the tests, the benchmarks and the fuzzer need besides.
test=(
  libgtest-dev googletest libbenchmark-dev clang-format-14
  clang libclang-rt-14-dev
  xvfb xdotool xclip x11-utils imagemagick fonts-dejavu-core python3-xlib
  desktop-file-utils appstream faketime libfaketime openbox wmctrl trayer xfce4-panel
  weston xwayland dbus dbus-x11 dunst python3-dbus python3-gi rxvt-unicode lxterminal
  tzdata util-linux procps psmisc python3 strace
  xclip x11-xserver-utils xfce4-terminal qt6ct
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

case "${1:-build}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
