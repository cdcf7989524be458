#!/usr/bin/env bash
# Times dennik_posledne's reader on a ~100 MB journal against a plain chunked read of the
# same file (both from the page cache) and prints the ratio of the medians.
#
#   bench/dennik_posledne.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench-release, configured as a Release build when missing.
# VELKOST_MB (default 100) and KOL (rounds, default 15) change the size and repetitions.
set -euo pipefail

koren=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$koren/build/bench-release}
velkost_mb=${VELKOST_MB:-100}
kol=${KOL:-15}

. "$koren/bench/spolocne.sh"
postav "$build" dennik_posledne_bench

subor=$(mktemp "${TMPDIR:-/tmp}/dennik-bench-XXXXXX")
trap 'rm -f "$subor"' EXIT

"$build/bench/dennik_posledne_bench" --vytvor "$velkost_mb" --kol 1 "$subor" >/dev/null
cat "$subor" >/dev/null  # into the page cache
"$build/bench/dennik_posledne_bench" --kol "$kol" "$subor"
