#!/usr/bin/env bash
# Checks that every #include "..." points down the layers:
#
#   program/  ->  form/, finale/  ->  console/, display/  ->  runtime/  ->  machine/machine.h
#
# a folder of the program includes its own folder and the layers below it,
# never one beside it (console/display, form/finale) or above it, and of
# machine/ only the seam. machine/dos/ includes only the seam. In
# machine/host/: pc/ is the bottom room, the shared rooms (text/, bytes for
# terminals; pixels/, the screen as pixels and scaled to a frontend's own;
# realtime/, the core of the frontends on the real clock) each sit on it
# alone, each frontend folder sits on them and never includes another
# frontend, and main.cpp alone picks among the frontends. Nothing in
# machine/ includes the program's folders, nor tests/ or tools/ (what only
# tests and tools need, such as reading PNG files, lives there). Outside
# pc/, machine/host/ only reads the PC; nowhere does it name the program's
# run-time error numbers. Tests, benchmarks, fuzzers and tools may include
# anything.
#
# Usage: scripts/check_layers.sh [TREE]   (TREE: the source tree, default the
# one this script is in). Prints each include that breaks a rule; exits 1
# if there is one.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

# The program's folders, bottom up, with their layer.
declare -A layer=([runtime]=1 [console]=2 [display]=2 [form]=3 [finale]=3 [program]=4)

bad=0
report() {  # file line include why
  printf '%s:%s: #include "%s": %s\n' "$1" "$2" "$3" "$4" >&2
  bad=1
}

# The first folder of a path, and for machine/host/ the room.
top_folder() { printf '%s' "${1%%/*}"; }
host_room() {  # machine/host/ROOM/... -> ROOM; machine/host/main.cpp -> main
  local rest=${1#machine/host/}
  if [[ $rest == */* ]]; then printf '%s' "${rest%%/*}"; else printf 'main'; fi
}

check_file() {
  local file=$1 from=${1%%/*}
  local number text target to
  while IFS=: read -r number text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    to=$(top_folder "$target")
    if [[ -n ${layer[$from]:-} ]]; then
      if [[ $target == machine/* ]]; then
        [[ $target == machine/machine.h ]] ||
          report "$file" "$number" "$target" "the program sees only machine/machine.h"
      elif [[ -z ${layer[$to]:-} ]]; then
        report "$file" "$number" "$target" "not a folder of the program"
      elif [[ $to != "$from" && ${layer[$to]} -ge ${layer[$from]} ]]; then
        report "$file" "$number" "$target" "$from/ may include only layers below it"
      fi
    elif [[ $file == machine/machine.h ]]; then
      report "$file" "$number" "$target" "the seam includes nothing of ours"
    elif [[ $file == machine/dos/* ]]; then
      [[ $target == machine/machine.h || $target == machine/dos/* ]] ||
        report "$file" "$number" "$target" "machine/dos/ includes only the seam and its own folder"
    elif [[ $file == machine/host/* ]]; then
      if [[ -n ${layer[$to]:-} ]]; then
        report "$file" "$number" "$target" "the machine never includes the program"
        continue
      fi
      [[ $target == machine/machine.h ]] && continue
      if [[ $target != machine/host/* ]]; then
        report "$file" "$number" "$target" "machine/host/ includes the seam and its own rooms"
        continue
      fi
      local room target_room
      room=$(host_room "$file")
      target_room=$(host_room "$target")
      case $room in
        main) ;;  # the entry picks a frontend: it may see them all
        pc) [[ $target_room == pc ]] ||
              report "$file" "$number" "$target" "pc/ is the bottom room of machine/host/" ;;
        text | pixels | realtime) [[ $target_room == pc || $target_room == "$room" ]] ||
              report "$file" "$number" "$target" "$room/ sits only on pc/" ;;
        *) [[ $target_room == pc || $target_room == text || $target_room == pixels ||
              $target_room == realtime || $target_room == "$room" ]] ||
              report "$file" "$number" "$target" "a frontend sits only on pc/ and the shared rooms, never on another frontend" ;;
      esac
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
}

# Presenters only read the PC: outside pc/, nothing in machine/host/ writes
# its state (the screen and the generations that say when it changed, its
# configuration, files, block and flags). Frontends give the PC keys and
# nothing else.
pc_field='(video|dac|mode|cursor_column|cursor_row|[a-z_]*generation|config|console_closed|block|handles|handle_names|failure|disk_left|break_flag|input_end_signalled|keys_dropped|retrace_polled|last_poll_time|dac_write_index|dac_component)'
pc_state="(pc_?|p|the_web_pc|pc\\(\\))(\\.|->)$pc_field\\b(\\[[^]]*\\])*"
pc_writes="$pc_state(\\.[a-z_]+)*[[:space:]]*([-+*/|&^]?=([^=]|\$)|\+\+|--)|(\+\+|--)[[:space:]]*$pc_state"
pc_writes+="|$pc_state(\\.[a-z_]+)*\\.(clear|erase|insert|emplace|push_back|pop_front|assign|swap)\\("
pc_writes+="|(mem(cpy|set|move)|free)\\([[:space:]]*&?$pc_state"
check_reads() {
  local file=$1 number text
  [[ $file == machine/host/* && $file != machine/host/pc/* ]] || return 0
  while IFS=: read -r number text; do
    printf '%s:%s: %s: presenters only read the PC\n' "$file" "$number" "$(xargs <<<"$text")" >&2
    bad=1
  done < <(grep -n -E "$pc_writes" "$file" || true)
}

# The run-time error numbers the program stops with (100, 101, 203) and
# what its heap block holds are the program's: machine/host/ says why a file
# service failed, never which number the program stops with for it.
program_knowledge='(==|=|return|case)[[:space:]]*(100|101|203)[[:space:]]*[;:)]|glyph store|Runtime error'
check_knowledge() {
  local file=$1 number text
  [[ $file == machine/host/* ]] || return 0
  while IFS=: read -r number text; do
    printf '%s:%s: %s: the program'"'"'s error numbers stay in the program\n' "$file" "$number" \
      "$(sed -E 's/^[[:space:]]+//' <<<"$text")" >&2
    bad=1
  done < <(grep -n -i -E "$program_knowledge" "$file" || true)
}

count=0
while IFS= read -r -d '' file; do
  check_file "${file#./}"
  check_reads "${file#./}"
  check_knowledge "${file#./}"
  count=$((count + 1))
done < <(find runtime console display form finale program machine \
           -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.S' \) -print0 2>/dev/null)

if ((bad)); then
  echo "check_layers: against the layers (see above)" >&2
  exit 1
fi
echo "check_layers: $count files, every include points down the layers"
