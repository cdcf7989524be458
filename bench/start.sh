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
# of its own page; MINIBROWSER overrides MiniBrowser's path. INSTALOVANY=1 measures the copy
# that `cmake --install --strip` puts under a temporary prefix instead, started as on a
# desktop that knows the prefix (its icon then comes from the icon theme).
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

app=$build/src/lib/tarvel-rivivod
instalacia=''
if [ "${INSTALOVANY:-0}" = 1 ]; then
  instalacia=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-bench-prefix-XXXXXX")
  tichy cmake --install "$build" --prefix "$instalacia" --strip
  app=$instalacia/bin/tarvel-rivivod
  export XDG_DATA_DIRS="$instalacia/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
fi

port=$(sed -n 's/.*var PORT = \([0-9]\+\);.*/\1/p' "$stranka/index.html")
[ -n "$port" ] || { echo "v $stranka/index.html chýba PORT" >&2; exit 1; }

# One display and one session bus for every start, as on a desktop: services the first
# start activates (accessibility bus, secret store) are already running for the rest.
# Their chatter goes to a log shown only on failure; the results come on descriptor 3.
log=$(mktemp "${TMPDIR:-/tmp}/tarvel-bench-start-XXXXXX.log")
trap 'rm -f "$log"; [ -z "$instalacia" ] || rm -rf "$instalacia"' EXIT
if ! xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- \
    node "$koren/bench/start-meranie.mjs" \
      --app "$app" --minibrowser "$minibrowser" \
      --stranka "$stranka" --port "$port" --kol "$kol" --fd 3 \
    3>&1 >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
