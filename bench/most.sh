#!/usr/bin/env bash
# The bridge's round trip: the command `stav` called 2 000 times one after another and
# 2 000 times at once from the page, in the app (release build) against a bare window of
# the same set-up whose reply-capable message handler answers at once with nothing
# (bench/most_bench.cpp), both on bench/most-stranka, started in turn in one run. Prints
# medians per call, wall clock inside the page and CPU time of the process tree, and the
# ratios app/bare.
#
#   bench/most.sh [KOL]
#
# KOL: starts per program (default 5; each start measures three times). The app is a
# release build (build/bench-most) with bench/most-stranka embedded in place of its page.
set -euo pipefail

koren=$(cd "$(dirname "$0")/.." && pwd)
build=$koren/build/bench-most
stranka=$koren/bench/most-stranka
kol=${1:-${KOL:-5}}

. "$koren/bench/spolocne.sh"
for prikaz in xvfb-run dbus-run-session node; do
  command -v "$prikaz" >/dev/null || { echo "chýba $prikaz (scripts/install-deps.sh)" >&2; exit 1; }
done

postav "$build" tarvel-rivivod -DTARVEL_TESTOVACIE_HAKY=OFF -DBUILD_TESTING=OFF -DTARVEL_UI_DIR="$stranka"
tichy cmake --build "$build" --target most_bench -j2

port=$(sed -n 's/.*var PORT = \([0-9]\+\);.*/\1/p' "$stranka/index.html")
[ -n "$port" ] || { echo "v $stranka/index.html chýba PORT" >&2; exit 1; }

log=$(mktemp "${TMPDIR:-/tmp}/tarvel-bench-most-XXXXXX.log")
trap 'rm -f "$log"' EXIT
if ! xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- \
    node "$koren/bench/most-meranie.mjs" \
      --app "$build/src/lib/tarvel-rivivod" --holy "$build/bench/most_bench" \
      --stranka "$stranka/index.html" --port "$port" --kol "$kol" --fd 3 \
    3>&1 >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
