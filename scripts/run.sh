#!/usr/bin/env bash
# Builds nalvi and starts it in scratch/ beside the shipped font and palette,
# so nalvi.app is written there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target nalvi assets >/dev/null
mkdir -p "$top/scratch"
cp "$top/build/assets/softrock.fnt" "$top/build/assets/pallette.col" "$top/scratch/"
cd "$top/scratch"
exec "$top/build/nalvi"
