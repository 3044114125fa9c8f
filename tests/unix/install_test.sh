#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program, its manual page (which
# formats without a warning), the shipped font and palette byte for byte,
# and the note on how to use them.
# Usage: install_test.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail
build=$1
source=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/nalvi share/man/man6/nalvi.6 share/nalvi/softrock.fnt share/nalvi/pallette.col \
         share/nalvi/README; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/nalvi" ] || fail "bin/nalvi is not executable"
"$prefix/bin/nalvi" --version | grep -qx 'nalvi [0-9.]*' || fail "bin/nalvi --version"
cmp "$prefix/share/nalvi/softrock.fnt" "$build/assets/softrock.fnt" || fail "font differs"
cmp "$prefix/share/nalvi/pallette.col" "$build/assets/pallette.col" || fail "palette differs"
grep -q 'current directory' "$prefix/share/nalvi/README" || fail "README says nothing of the current directory"
# A build with the window installs its program, which the installed nalvi
# --window finds (with no display it is the window's program that says so),
# and the desktop entry that starts it.
if [ -x "$build/nalvi-window" ]; then
  [ -x "$prefix/libexec/nalvi/nalvi-window" ] || fail "missing libexec/nalvi/nalvi-window"
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$prefix/bin/nalvi" --window 2>&1 </dev/null) &&
    fail "nalvi --window with no display succeeded"
  [[ $said == "nalvi: --window: no display to open a window on"* ]] ||
    fail "the installed nalvi --window did not start the window's program: $said"
  entry="$prefix/share/applications/nalvi.desktop"
  [ -f "$entry" ] || fail "missing share/applications/nalvi.desktop"
  grep -qx 'Exec=nalvi --window --own-folder' "$entry" ||
    fail "the desktop entry does not start nalvi --window --own-folder"
  grep -qx 'Type=Application' "$entry" || fail "the desktop entry is no application"
  grep -qx 'Icon=nalvi' "$entry" || fail "the desktop entry names no icon"
  grep -q '^Comment=.*~/.local/share/nalvi' "$entry" || fail "the desktop entry's comment says not where it runs"
  command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is needed (apt-get install desktop-file-utils)"
  said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
  [ -z "$said" ] || fail "desktop-file-validate: $said"
  # The icon in each size of the theme, a PNG of that size.
  for size in 16 22 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/nalvi.png"
    [ -f "$icon" ] || fail "missing share/icons/hicolor/${size}x${size}/apps/nalvi.png"
    read -r width height < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24])) if d[:8]==b"\x89PNG\r\n\x1a\n" else print(0, 0)' "$icon")
    [ "$width $height" = "$size $size" ] || fail "the ${size}x${size} icon is ${width}x${height}"
  done
  metainfo="$prefix/share/metainfo/invalid.nalvi.nalvi.metainfo.xml"
  [ -f "$metainfo" ] || fail "missing share/metainfo/invalid.nalvi.nalvi.metainfo.xml"
  grep -q '<launchable type="desktop-id">nalvi.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not name the desktop entry"
  command -v appstreamcli >/dev/null || fail "appstreamcli is needed (apt-get install appstream)"
  said=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $said"

  # The entry's command from an empty home: nalvi's own folder is made, the
  # installed font and palette copied into it, the answers written there;
  # a second run keeps the user's own files; XDG_DATA_HOME is followed when
  # it is absolute, as the desktop's rules say, and ignored when not.
  home=$(mktemp -d)
  trap 'rm -rf "$prefix" "$home"' EXIT
  keys=$(sed 's/\\r/\r/g' "$source/tests/journeys/typical.keys" | tr -d '\n')
  run_own() {  # environment...
    (cd / && printf '%s' "$keys" | env -i PATH="$prefix/bin:/usr/bin:/bin" "$@" \
      nalvi --own-folder >/dev/null 2>"$home/err"); echo $?
  }
  status=$(run_own HOME="$home/a" XDG_DATA_HOME=relative/data)
  [ "$status" = 255 ] || fail "--own-folder run: status $status: $(cat "$home/err")"
  own="$home/a/.local/share/nalvi"
  cmp "$own/softrock.fnt" "$prefix/share/nalvi/softrock.fnt" || fail "the font was not copied to $own"
  cmp "$own/pallette.col" "$prefix/share/nalvi/pallette.col" || fail "the palette was not copied to $own"
  cmp "$own/nalvi.app" "$source/tests/journeys/typical.app" || fail "nalvi.app is not in $own"
  head -c 15872 /dev/zero | tr '\0' '\1' >"$own/softrock.fnt"
  rm "$own/pallette.col"
  status=$(run_own HOME="$home/a")
  [ "$status" = 255 ] || fail "second --own-folder run: status $status"
  cmp -s "$own/softrock.fnt" <(head -c 15872 /dev/zero | tr '\0' '\1') || fail "the user's own font was replaced"
  [ ! -e "$own/pallette.col" ] || fail "the palette the user removed came back"
  status=$(run_own HOME="$home/a" XDG_DATA_HOME="$home/data")
  [ "$status" = 255 ] || fail "--own-folder run with XDG_DATA_HOME: status $status"
  cmp "$home/data/nalvi/softrock.fnt" "$prefix/share/nalvi/softrock.fnt" || fail "XDG_DATA_HOME not followed"
  mkdir "$home/locked" && chmod 500 "$home/locked"
  status=$(run_own HOME="$home/locked/x")
  if [ "$(id -u)" != 0 ]; then
    [ "$status" = 1 ] || fail "--own-folder in a folder that cannot be made: status $status"
    grep -q '^nalvi: --own-folder: ' "$home/err" || fail "no word on standard error: $(cat "$home/err")"
  fi
  touch "$home/file"
  status=$(run_own HOME="$home/file")
  [ "$status" = 1 ] || fail "--own-folder under a file: status $status"
  [ "$(cat "$home/err")" = "nalvi: --own-folder: $home/file/.local/share: Not a directory" ] ||
    fail "--own-folder under a file said: $(cat "$home/err")"
else
  said=$("$prefix/bin/nalvi" --window 2>&1 </dev/null) && fail "nalvi --window without the window succeeded"
  [ "$said" = "nalvi: --window: this nalvi was built without the window (SDL2)" ] ||
    fail "nalvi --window without the window: $said"
fi

command -v groff >/dev/null || fail "groff is needed to check the manual page (apt-get install groff-base)"
warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man6/nalvi.6" 2>&1)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
text=$(groff -man -Tutf8 "$prefix/share/man/man6/nalvi.6" 2>/dev/null | sed 's/.\x08//g')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT 'EXIT STATUS'; do
  grep -q "^$section" <<<"$text" || fail "the manual page has no $section"
done
# Paths and file names come out whole at every width, never hyphenated, so
# they can be pasted; the installed page names the installed folder.
manual="$prefix/share/man/man6/nalvi.6"
names=$(sed -e 's/\\%//g' -e 's/\\(ti/~/g' "$manual" |
        grep -oE '[A-Za-z0-9_.~$/]*(/[A-Za-z0-9_.]*|\.(app|fnt|col|png))' | sort -u)
[ -n "$names" ] || fail "no path found in the manual page"
grep -qx "$prefix/share/nalvi/softrock.fnt" <<<"$names" \
  || fail "the manual page does not name the configured folder $prefix/share/nalvi"
for width in 40 60 80 100 132; do
  text=$(MANWIDTH=$width groff -man -Tutf8 -rLL=${width}n "$manual" 2>/dev/null | sed 's/.\x08//g')
  while read -r name; do
    grep -qF -- "$name" <<<"$text" || fail "$name is broken at $width columns"
  done <<<"$names"
done

echo "install test: $(find "$prefix" -type f | wc -l) files installed and checked"
