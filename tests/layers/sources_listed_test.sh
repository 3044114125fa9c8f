#!/usr/bin/env bash
# Every source file in the tree is named in the CMake file that builds it:
# the build lists its files by name, so a new file nobody listed would be
# left out without a word (a test never run, a function never linked).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# folder | files | the CMake file that must name each of them
rules='
runtime console display form finale program | *.cpp | CMakeLists.txt
machine/dos | *.cpp *.S | machine/dos/dos.cmake
machine/host | *.cpp | machine/host/CMakeLists.txt
machine/host/pc machine/host/present machine/host/headless machine/host/terminal machine/host/plain | *.cpp | (its own CMakeLists.txt)
tests | *_test.cpp | tests/CMakeLists.txt
tests/terminal | *.cpp | tests/terminal.cmake
tests/unix | *.cpp | tests/unix.cmake
'

missing=0
checked=0
while IFS='|' read -r folders patterns cmake; do
  folders=$(xargs <<<"$folders"); cmake=$(xargs <<<"$cmake")
  [ -n "$folders" ] || continue
  for folder in $folders; do
    list=$cmake
    [ "$cmake" = "(its own CMakeLists.txt)" ] && list=$folder/CMakeLists.txt
    for pattern in $patterns; do
      for file in "$folder"/$pattern; do
        [ -e "$file" ] || continue
        checked=$((checked + 1))
        if ! grep -qwF -- "$(basename "$file")" "$list" 2>/dev/null; then
          echo "$file is not named in $list"
          missing=$((missing + 1))
        fi
      done
    done
  done
done <<<"$rules"

echo "sources_listed: $checked files, $missing not named"
# The rules must still match the tree: a tree moved away from them would
# pass while checking nothing.
[ "$checked" -gt 30 ] || { echo "too few files checked: are the rules out of date?"; exit 1; }
[ "$missing" -eq 0 ]
