#!/usr/bin/env bash
# Times the desktop window of a connect (from the server's answer to the end of the viewer
# page's load) against the same page in a bare window of the shell, and measures the PSS
# one more open desktop window adds. Prints the medians, their ratio and MB per window.
#
#   bench/plocha.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench-release, configured as a Release build when missing.
# KOL (rounds of each kind, default 15) and OKIEN (windows for the memory figure, default
# 3) change the run. Without a display it runs under xvfb-run.
set -euo pipefail

koren=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$koren/build/bench-release}
kol=${KOL:-15}
okien=${OKIEN:-3}

. "$koren/bench/spolocne.sh"
postav "$build" plocha_bench

prikaz=("$build/bench/plocha_bench" --kol "$kol" --okien "$okien")
# Acceleration off as in the tests: headless GTK repaints correctly only so.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
# No accessibility bus: nothing here uses it, and its daemons only add noise.
export NO_AT_BRIDGE=1
if [ -z "${DISPLAY:-}" ]; then
  prikaz=(xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "${prikaz[@]}")
fi
# The figures go to stdout; the private session bus and its accessibility daemon chatter
# on both streams.
"${prikaz[@]}" 2> >(grep -v -e 'dbus-daemon' -e 'SpiRegistry' -e 'X connection to' >&2) | grep -v 'SpiRegistry'

