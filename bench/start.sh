#!/usr/bin/env bash
# Start-up cost of the app against WebKit's own MiniBrowser showing the same page, in one
# run: time from process start to the page's first answer, and PSS summed over the UI
# process and all its children (web, network, sandbox helpers) once the page has settled.
# Prints medians and the ratios app/MiniBrowser.
#
#   bench/start.sh [KOL]
#
# KOL: counted rounds per program (default 5), after one uncounted warm-up round.
# The app is a release build (build/bench-start) with bench/start-stranka embedded in place
# of its own page; MINIBROWSER overrides MiniBrowser's path.
set -euo pipefail

koren=$(cd "$(dirname "$0")/.." && pwd)
build=$koren/build/bench-start
stranka=$koren/bench/start-stranka
kol=${1:-${KOL:-5}}
minibrowser=${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}

. "$koren/bench/spolocne.sh"
for prikaz in xvfb-run dbus-run-session node; do
  command -v "$prikaz" >/dev/null || { echo "chýba $prikaz (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$minibrowser" ] || { echo "chýba $minibrowser (balík libwebkit2gtk-4.1-0)" >&2; exit 1; }

# The same release configuration with the benchmark page embedded in place of the app's
# own: the page must be the same bytes MiniBrowser gets, and only invokes one command.
postav "$build" tarvel-rivivod -DTARVEL_TESTOVACIE_HAKY=OFF -DBUILD_TESTING=OFF -DTARVEL_UI_DIR="$stranka"

port=$(sed -n 's/.*var PORT = \([0-9]\+\);.*/\1/p' "$stranka/index.html")
[ -n "$port" ] || { echo "v $stranka/index.html chýba PORT" >&2; exit 1; }

# One display and one session bus for every start, as on a desktop: services the first
# start activates (accessibility bus, secret store) are already running for the rest.
# Their chatter goes to a log shown only on failure; the results come on descriptor 3.
log=$(mktemp "${TMPDIR:-/tmp}/tarvel-bench-start-XXXXXX.log")
trap 'rm -f "$log"' EXIT
if ! xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- \
    node "$koren/bench/start-meranie.mjs" \
      --app "$build/src/lib/tarvel-rivivod" --minibrowser "$minibrowser" \
      --stranka "$stranka" --port "$port" --kol "$kol" --fd 3 \
    3>&1 >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
