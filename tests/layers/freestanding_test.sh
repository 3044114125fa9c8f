#!/usr/bin/env bash
# The program's compile flags admit only the compiler's freestanding
# headers: a file with stddef.h and stdint.h compiles, one with a library
# header (stdio.h, C++'s cstring) fails for want of it (as GCC or clang
# says so).
# Usage: freestanding_test.sh COMPILER FLAGS...
set -euo pipefail
compiler=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '#include <stddef.h>\n#include <stdint.h>\nuint8_t f(size_t n) { return uint8_t(n); }\n' \
  >"$scratch/freestanding.cpp"
if ! "$compiler" "$@" -c "$scratch/freestanding.cpp" -o "$scratch/freestanding.o"; then
  echo "FAIL: stddef.h and stdint.h do not compile with the program's flags"
  exit 1
fi

failures=0
for header in stdio.h stdlib.h string.h cstring new; do
  printf '#include <%s>\n' "$header" >"$scratch/hosted.cpp"
  if "$compiler" "$@" -c "$scratch/hosted.cpp" -o "$scratch/hosted.o" 2>"$scratch/error"; then
    echo "FAIL: <$header> compiles with the program's flags"
    failures=$((failures + 1))
  elif ! grep -q -e "$header: No such file" -e "'$header' file not found" "$scratch/error"; then
    echo "FAIL: <$header> fails, but not for want of the header:"
    cat "$scratch/error"
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "only freestanding headers: $compiler $*"
exit $((failures > 0))
