#!/usr/bin/env bash
# scripts/run.sh as a new user meets it, in a copy of the source tree:
# - packages missing, not root and no sudo: the one apt-get line, status 1;
# - a fresh build shows its progress, then runs nalvi in scratch/ with the
#   keys piped in, and nalvi.app is the journey's;
# - a syntax error shows the compiler's message and fails.
# Usage: run_script_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "run.sh test: $*" >&2; exit 1; }

# The copy: the files git knows (committed or not), or the tree without builds.
mkdir "$work/tree"
if [ -e "$src/.git" ] && command -v git >/dev/null; then
  (cd "$src" && git ls-files -co --exclude-standard -z) |
    (cd "$src" && xargs -0 tar cf - --no-recursion) | tar xf - -C "$work/tree"
else
  tar cf - -C "$src" --exclude='./build*' --exclude=./scratch . | tar xf - -C "$work/tree"
fi
tree="$work/tree"

echo "-- missing packages, no root, no sudo"
mkdir "$work/bin"
for tool in bash grep dirname env; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"                  # nothing installed
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo user\n' >"$work/bin/id"  # no root
chmod +x "$work/bin/dpkg-query" "$work/bin/id"
status=0
out=$(PATH="$work/bin" bash "$tree/scripts/run.sh" </dev/null 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "status $status, not 1: $out"
grep -qx '  apt-get update && apt-get install -y g++ cmake ninja-build zlib1g-dev' <<<"$out" ||
  fail "no apt-get line: $out"
grep -q sudo <<<"$out" && fail "sudo mentioned: $out"

echo "-- a fresh build, then the program with piped keys"
keys=$(sed -e ':a' -e 'N' -e '$!ba' -e 's/\n//g' "$src/tests/journeys/typical.keys")
status=0
printf "${keys//%/%%}" | bash "$tree/scripts/run.sh" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 255 ] || fail "status $status, not 255 (the keys run out): $(tail -20 "$work/err")"
grep -q '^\[[0-9]*/[0-9]*\]' "$work/err" || fail "no build progress shown: $(head "$work/err")"
grep -q '^== building' "$work/err" || fail "no build step shown"
grep -qxF "== nalvi in $tree/scratch: nalvi.app is written there" "$work/err" ||
  fail "where nalvi.app goes is not said: $(tail -3 "$work/err")"
cmp -s "$tree/scratch/nalvi.app" "$src/tests/journeys/typical.app" || fail "scratch/nalvi.app is not the journey's"
[ -f "$tree/scratch/softrock.fnt" ] && [ -f "$tree/scratch/pallette.col" ] || fail "font and palette not in scratch/"
grep -q 'Real name:' "$work/out" || fail "the program's screen is not on standard output"
grep -q '^\[' "$work/out" && fail "build output on the program's standard output"

echo "-- a syntax error"
echo 'this is not C++' >>"$tree/machine/host/main.cpp"
status=0
bash "$tree/scripts/run.sh" </dev/null >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a broken build succeeded"
grep -q 'main.cpp' "$work/out" && grep -q 'error' "$work/out" ||
  fail "the compiler's message is not shown: $(tail -20 "$work/out")"
echo "run.sh test: all cases hold"
