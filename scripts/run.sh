#!/usr/bin/env bash
# Builds nalvi and starts it in scratch/ beside the shipped font and palette,
# so nalvi.app is written there. Installs only what building and running
# need; arguments go to nalvi.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/scripts/setup.sh" build >&2

# A build folder made by hand keeps its own generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
# Progress and errors on standard error: standard output is the program's.
{
  echo "== configuring $build"
  cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  echo "== building nalvi"
  cmake --build "$build" --target nalvi assets
} >&2

mkdir -p "$top/scratch"
cp "$build/assets/softrock.fnt" "$build/assets/pallette.col" "$top/scratch/"
cd "$top/scratch"
echo "== nalvi in $top/scratch: nalvi.app is written there" >&2
exec "$build/nalvi" "$@"
