#!/usr/bin/env bash
# The layer check on small trees: each case puts one #include into one file
# of an otherwise empty tree and says whether the check must accept it.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# file | include | expected (ok or bad)
cases='
console/console.cpp | runtime/runtime.h | ok
console/console.cpp | console/console.h | ok
console/console.cpp | machine/machine.h | ok
console/console.cpp | program/main.h | bad
console/console.cpp | display/vga.h | bad
runtime/runtime.h | console/text.h | bad
form/form.cpp | console/console.h | ok
form/form.cpp | finale/finale.h | bad
finale/glyphs.cpp | display/vga.h | ok
finale/glyphs.cpp | machine/host/pc/pc.h | bad
program/main.cpp | form/form.h | ok
program/main.cpp | tests/scratch.h | bad
machine/machine.h | runtime/text.h | bad
machine/dos/dos.cpp | machine/machine.h | ok
machine/dos/dos.cpp | machine/host/pc/pc.h | bad
machine/host/pc/pc.cpp | machine/host/pc/pc.h | ok
machine/host/pc/pc.cpp | machine/host/text/keys.h | bad
machine/host/text/keys.cpp | machine/host/pc/pc.h | ok
machine/host/text/keys.cpp | machine/host/terminal/terminal.h | bad
machine/host/text/keys.cpp | machine/host/realtime/signals.h | bad
machine/host/text/keys.cpp | machine/host/pixels/screen.h | bad
machine/host/pixels/screen.cpp | machine/host/text/colour.h | bad
machine/host/pixels/font.cpp | machine/host/pixels/screen.h | ok
machine/host/window/window.cpp | machine/host/pixels/screen.h | ok
machine/host/window/window.cpp | machine/host/pixels/scaled_screen.h | ok
machine/host/pixels/scaled_screen.cpp | machine/host/pc/changes.h | ok
machine/host/pixels/scaled_screen.cpp | machine/host/realtime/real_clock.h | bad
machine/host/window/window.cpp | tools/png_reader/png_reader.h | bad
machine/host/pixels/png.cpp | tests/support/pc_writes.h | bad
machine/host/realtime/signals.cpp | machine/host/pc/pc.h | ok
machine/host/realtime/signals.cpp | machine/host/text/keys.h | bad
machine/host/plain/plain.cpp | machine/host/realtime/real_time_frontend.h | ok
machine/host/terminal/terminal.cpp | machine/host/text/colour.h | ok
machine/host/terminal/terminal.cpp | machine/host/terminal/input.h | ok
machine/host/terminal/terminal.cpp | machine/host/plain/plain.h | bad
machine/host/window/window.cpp | machine/host/terminal/text_renderer.h | bad
machine/host/headless/headless.cpp | console/console.h | bad
machine/host/main.cpp | machine/host/plain/plain.h | ok
'

failures=0
# A tree of one file holding `text`: what the check says of it, ok or bad,
# against `expected`; `what` names the case in a failure.
try_case() {  # file text expected what
  local tree=$scratch/tree got
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >"$tree/$1"
  if "$check" "$tree" >/dev/null 2>&1; then got=ok; else got=bad; fi
  if [[ $got != "$3" ]]; then
    echo "FAIL: $1 $4: check says $got, expected $3"
    failures=$((failures + 1))
  fi
}

while IFS='|' read -r file include expected; do
  file=$(xargs <<<"$file"); include=$(xargs <<<"$include"); expected=$(xargs <<<"$expected")
  [[ -z $file ]] && continue
  try_case "$file" "#include \"$include\"" "$expected" "including $include"
done <<<"$cases"

# One line of code in one file: file | line | expected.
lines='
# Presenters only read the PC.
machine/host/window/window.cpp | pc_.video[3] = 1; | bad
machine/host/terminal/kitty.cpp | pc.dac[1][2] = 0; | bad
machine/host/web/main.cpp | ++the_web_pc.generation; | bad
machine/host/plain/plain.cpp | pc->scanline_generation[y]++; | bad
machine/host/window/window.cpp | memcpy(pc_.video, shown, 4); | bad
machine/host/pixels/screen.cpp | pc.cursor_row -= 1; | bad
machine/host/window/window.cpp | if (pc_.mode == 3) all = true; | ok
machine/host/window/window.cpp | seen = pc_.generation; | ok
machine/host/terminal/terminal.cpp | pc_.keys.push_back(1); | ok
machine/host/pc/pc.cpp | p.video[3] = 1; | ok
machine/host/headless/headless.cpp | pc.console_closed = true; | bad
machine/host/headless/headless.cpp | pc.handles.clear(); | bad
machine/host/headless/headless.cpp | free(pc.block); | bad
machine/host/web/main.cpp | pc_.failure = {}; | bad
machine/host/plain/plain.cpp | pc->config.memory = 1; | bad
machine/host/web/main.cpp | size_t open = pc_.handles.size(); | ok
machine/host/headless/headless.cpp | ::close(pc.config.directory_fd); | ok
machine/host/headless/headless.cpp | ReleaseProgram(pc); | ok
# The run-time error numbers and the glyph store stay out of the machine.
machine/host/pc/files.cpp | constexpr uint16_t kShortRead = 100; | bad
machine/host/pc/files.cpp | if (status == 203) return ""; | bad
machine/host/pc/pc.cpp | return 101; | bad
machine/host/window/window.cpp | line = "nalvi: no memory for the glyph store"; | bad
machine/host/web/main.cpp | // after the Runtime error report | bad
machine/host/pc/files.cpp | constexpr uint16_t kGeneralFailure = 162; | ok
machine/host/terminal/probe.h | constexpr int64_t kWait = 100 * kMillisecond; | ok
machine/host/pc/palette.cpp | {45, 63, 63}, {45, 58, 63},  // 100 | ok
runtime/runtime.cpp | constexpr uint16_t kShortRead = 100; | ok
'
while IFS='|' read -r file line expected; do
  [[ -z $(xargs <<<"$file") || $file == \#* ]] && continue
  file=$(xargs <<<"$file"); expected=$(xargs <<<"$expected")
  line=$(sed -E 's/^ +| +$//g' <<<"$line")
  try_case "$file" "$line" "$expected" "with \"$line\""
done <<<"$lines"

# The real tree passes.
if ! "$check" >/dev/null; then
  echo "FAIL: the source tree breaks the layers:"
  "$check" || true
  failures=$((failures + 1))
fi

((failures == 0)) && echo "all layer cases agree"
exit $((failures > 0))
