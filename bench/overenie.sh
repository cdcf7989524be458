#!/usr/bin/env bash
# Minisign verification of a ~100 MB package: ours against `minisign -V` on the same file
# (both forms, ratios of the medians), and the peak memory a check + download +
# verification adds, as a multiple of the package size.
#
#   bench/overenie.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench-release, configured as a Release build when missing.
# VELKOST_MB (default 100) and KOL (rounds, default 9) change the size and repetitions.
set -euo pipefail

koren=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$koren/build/bench-release}
velkost_mb=${VELKOST_MB:-100}
kol=${KOL:-9}

command -v minisign >/dev/null || { echo "minisign is not installed (scripts/install-deps.sh)" >&2; exit 1; }
. "$koren/bench/spolocne.sh"
postav "$build" overenie_bench

dir=$(mktemp -d "${TMPDIR:-/tmp}/overenie-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT

"$build/bench/overenie_bench" priprav "$dir/balik" "$velkost_mb"
cat "$dir/balik" >/dev/null  # into the page cache
"$build/bench/overenie_bench" meraj "$dir/balik" "$kol"
"$build/bench/overenie_bench" pamat "$dir/balik"
