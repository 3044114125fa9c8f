#!/usr/bin/env bash
# The Debian package as a user gets it: dpkg-buildpackage -us -uc -b in a
# copy of the tree, without network; lintian reports no error and no
# warning; installed with dpkg into a fresh Debian 12 tree made by
# debootstrap (the Debian archive the system's own apt sources name), where
# nalvi --version and the piped journey run, and from which it is purged
# without a trace. Skipped (status 77, with the reason) where debootstrap
# cannot run or cannot reach the archive.
# Usage: package_test.sh SOURCE_DIR [JOBS]
set -euo pipefail
src=$1
jobs=${2:-2}
. "$(dirname "$0")/tree.sh"
work=$(mktemp -d)
root="$work/root"
cleanup() {
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
skip() { echo "package test: SKIPPED: $*"; exit 77; }

echo "-- dpkg-buildpackage -us -uc -b, without network"
copy_tree "$src" "$work/src"
epoch=$(source_date_epoch "$src")
(cd "$work/src" && SOURCE_DATE_EPOCH=$epoch DEB_BUILD_OPTIONS="parallel=$jobs" \
   without_network dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 ||
  fail "dpkg-buildpackage failed: $(tail -30 "$work/build.log")"
debs=("$work"/nalvi_*.deb)
[ -f "${debs[0]}" ] || fail "no nalvi_*.deb made"
deb=${debs[0]}
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
# What cmake --install installs is what the package holds.
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in usr/games/nalvi usr/share/man/man6/nalvi.6.gz usr/share/nalvi/softrock.fnt \
         usr/share/nalvi/pallette.col usr/share/nalvi/README usr/share/doc/nalvi/copyright; do
  grep -qx "./$f" "$work/contents" || fail "the package has no /$f"
done
if grep -q '^./usr/libexec/nalvi/nalvi-window$' "$work/contents"; then
  for f in usr/share/applications/nalvi.desktop usr/share/icons/hicolor/48x48/apps/nalvi.png; do
    grep -qx "./$f" "$work/contents" || fail "the package has the window but no /$f"
  done
  grep -q '^./usr/share/metainfo/.*\.metainfo\.xml$' "$work/contents" ||
    fail "the package has the window but no AppStream metainfo"
  # The window's libraries are recommended, not required.
  dpkg-deb -f "$deb" Recommends | grep -q libsdl2 || fail "SDL2 is not recommended"
fi
dpkg-deb -f "$deb" Depends | grep -q libsdl2 && fail "nalvi depends on SDL2: $(dpkg-deb -f "$deb" Depends)"

echo "-- lintian"
# Every tag shown; an error or a warning fails.
status=0
lintian --fail-on error,warning "$work"/nalvi_*.changes >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (status $status)"

echo "-- a fresh Debian 12 tree"
[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root; the package was built and checked"
command -v debootstrap >/dev/null || skip "no debootstrap (apt-get install debootstrap)"
# The archive the system's apt sources name, else Debian's own.
mirror=${NALVI_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(grep -hs -A3 '^Types: deb$' /etc/apt/sources.list.d/*.sources |
           sed -n 's/^URIs: *\([^ ]*\/debian\)\/*$/\1/p' | head -1)
fi
if [ -z "$mirror" ]; then
  mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\/debian\)\/* bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -1)
fi
mirror=${mirror:-http://deb.debian.org/debian}
arch=$(dpkg --print-architecture)
if ! timeout 900 debootstrap --variant=minbase --arch="$arch" bookworm "$root" "$mirror" \
     >"$work/debootstrap.log" 2>&1; then
  if grep -qiE 'Failed getting release file|Couldn.t download|resolve|unreachable|Connection|timed out' \
       "$work/debootstrap.log"; then
    skip "debootstrap cannot reach $mirror: $(grep -iE 'fail|couldn|resolve|connect' "$work/debootstrap.log" | head -2)"
  fi
  fail "debootstrap failed: $(tail -20 "$work/debootstrap.log")"
fi
echo "bookworm ($arch) from $mirror"

echo "-- installed with dpkg, then run"
mkdir "$root/tmp/nalvi-test"
cp "$deb" "$root/tmp/nalvi-test/"
cp "$src/debian/tests/journey" "$src/tests/journeys/typical.keys" "$src/tests/journeys/typical.app" \
  "$root/tmp/nalvi-test/"
in_root() { chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root LANG=C.UTF-8 "$@"; }
in_root dpkg -i "/tmp/nalvi-test/$(basename "$deb")" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -i failed: $(cat "$work/dpkg.log")"
in_root dpkg-query -W -f='${Status}' libsdl2-2.0-0 2>/dev/null | grep -q 'install ok installed' &&
  fail "SDL2 came along, the tree is not as bare as it should be"
[ "$(in_root sh -c 'command -v nalvi')" = /usr/games/nalvi ] || fail "nalvi is not on the PATH as /usr/games/nalvi"
version=$(in_root nalvi --version) || fail "nalvi --version failed in the tree"
[ "$version" = "nalvi $(dpkg-deb -f "$deb" Version)" ] || fail "nalvi --version says '$version'"
echo "$version"
in_root sh -c 'cd /tmp/nalvi-test && JOURNEYS=. sh ./journey' || fail "the journey failed in the tree"
zcat "$root/usr/share/man/man6/nalvi.6.gz" | grep -q '/usr/share/nalvi/softrock.fnt' ||
  fail "the installed manual page does not name /usr/share/nalvi"

echo "-- purged"
in_root dpkg --purge nalvi >"$work/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(cat "$work/dpkg.log")"
for f in usr/games/nalvi usr/libexec/nalvi usr/share/nalvi usr/share/doc/nalvi usr/share/man/man6/nalvi.6.gz; do
  [ ! -e "$root/$f" ] || fail "/$f is left after the purge"
done
echo "package test: built, lintian silent, installed, run and purged"
