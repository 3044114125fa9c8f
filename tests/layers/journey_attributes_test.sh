#!/usr/bin/env bash
# Git must keep every journey file byte for byte: no line-end conversion of
# the CR LF expected files or of the key files, on any checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git work tree: nothing to check"
  exit 77
fi

files=$(git ls-files -- 'tests/journeys/*' 'tests/dos/journeys/*')
[ -n "$files" ] || { echo "no journey files in git"; exit 1; }
bad=$(git check-attr text -- $files | grep -v ': text: unset$' || true)
if [ -n "$bad" ]; then
  echo "journey files git may convert (want text unset, see .gitattributes):"
  echo "$bad"
  exit 1
fi
echo "journey_attributes: $(wc -w <<<"$files") files kept byte for byte"
