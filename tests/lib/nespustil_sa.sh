#!/bin/sh
# Without a display the app cannot build its window: it must say so on stderr, end with a
# non-zero status, and leave nothing behind (no data directory, no journal).
# Usage: nespustil_sa.sh <tarvel-rivivod>
set -u
docasny=$(mktemp -d)
trap 'rm -rf "$docasny"' EXIT
chyby="$docasny/stderr"
env -u DISPLAY -u WAYLAND_DISPLAY VIDEZED_DATA_DIR="$docasny/data" "$1" 2>"$chyby" >/dev/null
status=$?
if [ "$status" -eq 0 ]; then echo "exit status 0 without a display" >&2; exit 1; fi
if ! head -n 1 "$chyby" | grep -q '^Tarvel Rivivod sa nespustil: .'; then
  echo "unexpected stderr:" >&2; cat "$chyby" >&2; exit 1
fi
if [ -e "$docasny/data" ]; then echo "the data directory was created" >&2; exit 1; fi
echo "ok"
