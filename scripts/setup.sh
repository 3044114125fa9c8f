#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config python3
  googletest libgtest-dev libbenchmark-dev
  libvterm-dev clang libclang-rt-dev
  dosbox xvfb xdotool
  nodejs
)
# npm: Debian's own package where node came without it.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}"
fi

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
