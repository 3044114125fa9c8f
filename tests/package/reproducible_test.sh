#!/usr/bin/env bash
# Two builds of the same commit give the same bytes: in folders of other
# names and depths, under umask 022 and 077, the second a year and some days
# later in another time zone (by faketime where it is installed), each from
# a fresh copy with every file dated at its copy. nalvi, the window's
# program, NALVI.COM, the web page (where em++ is there) and the Debian
# packages must match byte for byte. SOURCE_DATE_EPOCH is the last commit's.
# Usage: reproducible_test.sh SOURCE_DIR [JOBS]
set -euo pipefail
src=$1
jobs=${2:-2}
. "$(dirname "$0")/tree.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "reproducible test: $*" >&2; exit 1; }
epoch=$(source_date_epoch "$src")
export SOURCE_DATE_EPOCH=$epoch
echo "SOURCE_DATE_EPOCH=$epoch ($(date -u -d "@$epoch"))"

later=()
if command -v faketime >/dev/null; then
  later=(faketime -f +400d)
else
  echo "(no faketime: the second build runs now, only in another time zone)"
fi

# build NAME FOLDER UMASK TZ [PREFIX...]: cmake and the package in a fresh copy.
build() {
  local name=$1 tree=$2 mask=$3 zone=$4
  shift 4
  copy_tree "$src" "$tree"
  (
    umask "$mask"
    cd "$tree"
    export TZ=$zone
    "$@" cmake -S . -B build -G Ninja -DNALVI_TESTS=OFF >"$work/$name.log" 2>&1 &&
      "$@" cmake --build build -j "$jobs" >>"$work/$name.log" 2>&1 &&
      DEB_BUILD_OPTIONS="parallel=$jobs" "$@" dpkg-buildpackage -us -uc -b >>"$work/$name.log" 2>&1
  ) || fail "the $name build failed: $(tail -30 "$work/$name.log")"
  echo "$name: $tree, umask $mask, built at $(TZ=$zone "$@" date -R)"
}
build first "$work/a/nalvi" 022 UTC
build second "$work/elsewhere/deeper/nalvi-1.0" 077 Pacific/Kiritimati "${later[@]}"
one="$work/a"
two="$work/elsewhere/deeper"

same=0
compare() {
  [ -f "$1" ] || fail "the first build made no $(basename "$1")"
  [ -f "$2" ] || fail "the second build made no $(basename "$2")"
  cmp "$1" "$2" || fail "$(basename "$1") differs between the builds"
  same=$((same + 1))
}
for f in nalvi NALVI.COM assets/softrock.fnt assets/pallette.col; do
  compare "$one/nalvi/build/$f" "$two/nalvi-1.0/build/$f"
done
[ ! -e "$one/nalvi/build/nalvi-window" ] ||
  compare "$one/nalvi/build/nalvi-window" "$two/nalvi-1.0/build/nalvi-window"
if [ -d "$one/nalvi/build/web" ]; then
  for f in index.html nalvi.js nalvi.wasm; do
    compare "$one/nalvi/build/web/$f" "$two/nalvi-1.0/build/web/$f"
  done
else
  echo "(no web page: em++ is not here)"
fi
for deb in "$one"/*.deb; do
  compare "$deb" "$two/$(basename "$deb")"
done
echo "reproducible test: $same files byte for byte the same"
