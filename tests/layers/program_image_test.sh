#!/usr/bin/env bash
# The headless PC starts each run from a fresh image of the program by
# copying back its two sections, nalvi_program_data and nalvi_program_bss.
# Writable memory of the program anywhere else would outlive a run: this
# fails when the program library has any (for example .data.foo from
# -fdata-sections, or .data.rel from a pointer variable).
# Usage: program_image_test.sh OBJDUMP LIBRARY
set -euo pipefail
objdump=$1
library=$2

# Sections with ALLOC but not READONLY are writable; .data.rel.ro* is made
# read-only once relocated, and .tbss/.tdata would be thread-local.
sections=$("$objdump" -h "$library" | awk '
  /^ *[0-9]+ / { name = $2; next }
  name != "" { if ($0 ~ /ALLOC/ && $0 !~ /READONLY/) print name; name = "" }')
[ -n "$sections" ] || { echo "no writable sections found at all: is $library the program?"; exit 1; }
stray=$(grep -v -x -e nalvi_program_data -e nalvi_program_bss -e '\.data\.rel\.ro.*' <<<"$sections" |
        sort -u || true)
if [ -n "$stray" ]; then
  echo "writable sections the headless PC does not reload:"
  echo "$stray"
  exit 1
fi
echo "program_image: writable memory only in nalvi_program_data and nalvi_program_bss"
