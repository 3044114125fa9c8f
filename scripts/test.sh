#!/usr/bin/env bash
# Builds everything and runs every test: the program tests on the headless PC
# (also under AddressSanitizer and UndefinedBehaviorSanitizer, and in a
# Release build as a user makes it), the terminal tests, the fuzzers for a
# bounded time, and NALVI.COM in DOSBox. Our own builds treat warnings as
# errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/setup.sh"

echo "== layers"
"$top/scripts/check_layers.sh"

echo "== build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNALVI_WERROR=ON -DNALVI_TESTS=ON -DNALVI_PACKAGE_TESTS=ON >/dev/null
cmake --build "$top/build" -j "$jobs"
cmake --build "$top/build" --target dos

echo "== tests (headless, terminal, DOSBox)"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

echo "== program tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNALVI_SANITIZE=ON \
  -DNALVI_WERROR=ON -DNALVI_TESTS=ON >/dev/null
cmake --build "$top/build-sanitize" -j "$jobs" --target nalvi_tests
ctest --test-dir "$top/build-sanitize" --output-on-failure -j "$jobs" -L program

echo "== a Release build as a user makes it (default options), and its program tests"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Without warnings as errors, but with no warning either: what a user sees.
cmake --build "$top/build-release" -j "$jobs" 2>&1 | tee "$top/build-release/build.log"
if grep -q 'warning:' "$top/build-release/build.log"; then
  echo "the Release build gave warnings (build-release/build.log)" >&2
  exit 1
fi
ctest --test-dir "$top/build-release" --output-on-failure -j "$jobs" -L program

echo "== a build without the window, as where SDL2 is not installed: its command line and libraries"
cmake -S "$top" -B "$top/build-nowindow" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNALVI_WERROR=ON -DNALVI_TESTS=ON -DNALVI_WINDOW=OFF >/dev/null
cmake --build "$top/build-nowindow" -j "$jobs" --target nalvi nalvi_unix_tests
ctest --test-dir "$top/build-nowindow" --output-on-failure -j "$jobs" -R '^(CommandLine|UnixLibraries)\.'

echo "== fuzzers"
cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DNALVI_FUZZ=ON -DNALVI_TESTS=ON -DNALVI_WERROR=ON >/dev/null
cmake --build "$top/build-fuzz" -j "$jobs" --target nalvi_fuzz_keys nalvi_fuzz_readline \
  nalvi_fuzz_probe nalvi_fuzz_png
ctest --test-dir "$top/build-fuzz" --output-on-failure -L fuzz
