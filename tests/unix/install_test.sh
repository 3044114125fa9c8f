#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program, its manual page (which
# formats without a warning), the shipped font and palette byte for byte,
# and the note on how to use them.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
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
  grep -q '^Exec=nalvi --window' "$entry" || fail "the desktop entry does not start nalvi --window"
  grep -qx 'Type=Application' "$entry" || fail "the desktop entry is no application"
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
names=$(sed 's/\\%//g' "$manual" | grep -oE '[A-Za-z0-9_./]*(/[A-Za-z0-9_.]*|\.(app|fnt|col|png))' | sort -u)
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
