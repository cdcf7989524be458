#!/usr/bin/env bash
# A copy of the program started as a desktop launcher starts it (DESKTOP_STARTUP_ID set):
# the startup notification is ended once its window is up, and that window is named and
# drawn so that the desktop groups it under the menu entry: WM_CLASS is the application
# identifier, and it has an icon although this copy was never installed (the built-in one).
# Usage: okno.sh STARTUP_WATCHER PROGRAM ID NAME
set -euo pipefail
. "$(dirname "$0")/spolocne.sh"
sledovac=$1 program=$2 id=$3 nazov=$4
tmp=$(mktemp -d)
sledovac_pid='' program_pid=''
upratanie() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$sledovac_pid" ] && kill "$sledovac_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap upratanie EXIT

"$sledovac" 60 >"$tmp/spravy" &
sledovac_pid=$!
for _ in $(seq 100); do grep -q '^ready$' "$tmp/spravy" && break; sleep 0.1; done
grep -q '^ready$' "$tmp/spravy" || zlyhaj "the watcher did not start"

startup_id="tarvel-test-$$_TIME$(date +%s)"
DESKTOP_STARTUP_ID=$startup_id VIDEZED_DATA_DIR=$tmp/data "$program" >"$tmp/vystup" 2>&1 &
program_pid=$!

okno=$(okno_programu "$program_pid" "$nazov" 40) || zlyhaj "no window titled $nazov; output: $(cat "$tmp/vystup")"
over_okno "$okno" "$id"
wait "$sledovac_pid" || zlyhaj "no startup notification ended; seen: $(cat "$tmp/spravy")"
sledovac_pid=''
grep -qxF "remove: ID=\"$startup_id\"" "$tmp/spravy" || zlyhaj "startup messages: $(cat "$tmp/spravy")"
echo "ok"
