#!/usr/bin/env bash
# Installs missing Debian packages: `setup.sh build` only what building and
# running nalvi need, `setup.sh` (or `setup.sh test`) the test tools as well.
# Without root and without sudo it prints the apt-get line to run instead.
set -euo pipefail

build_packages=(
  g++ cmake ninja-build zlib1g-dev
)

packages=(
  build-essential pkg-config python3
  googletest libgtest-dev libbenchmark-dev
  libvterm-dev clang libclang-rt-dev
  dosbox xvfb xdotool
  xterm xfonts-base kitty mlterm x11-apps tmux screen
  locales groff-base xauth appstream desktop-file-utils
  libsdl2-dev unifont zlib1g-dev libpng-dev libx11-dev
  emscripten chromium
  nodejs
  debhelper lintian debootstrap faketime
)
# npm: Debian's own package where node came without it.
command -v npm >/dev/null || packages+=(npm)

case "${1:-test}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${packages[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: these packages are missing: ${missing[*]}" >&2
      echo "setup: install them as root with:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    sudo=sudo
  fi
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

[ "${1:-test}" = test ] || exit 0

# DOSBox-X for the DOS tests: the emulators package at the version locked in
# tests/dosx/package-lock.json.
dosx="$(cd "$(dirname "$0")/.." && pwd)/tests/dosx"
locked=$(node -p 'require(process.argv[1]).packages["node_modules/emulators"].version' \
  "$dosx/package-lock.json")
installed=$(node -p 'require(process.argv[1]).version' \
  "$dosx/node_modules/emulators/package.json" 2>/dev/null || true)
if [ "$locked" != "$installed" ]; then
  echo "Installing DOSBox-X (npm ci in tests/dosx)"
  (cd "$dosx" && timeout 600 npm ci --no-audit --no-fund --loglevel=error)
fi
