#!/usr/bin/env bash
# A ~100 MB package over loopback with the update profile (TLS 1.3, X25519MLKEM768 only):
# the updater component's download with its signature check, against the TLS stack's own
# curl fetching the same file from the same server with the same group, in one run.
# The check's hash (BLAKE2b-512, sequential) cannot start before the first byte, so no
# download with the check ends before curl's first byte plus the check of the package in
# memory: the last line gives that bound as a throughput ratio.
#
#   bench/stahovanie.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench-http (Release, test hooks on: the server's test CA joins
# the anchors). VELKOST_MB (default 100), KOL (rounds, default 5). LINKA (e.g. 3gbit, as tc
# writes rates) measures in a network namespace of its own whose loopback carries no more
# than that (tc's token bucket; needs root): a link slower than the hash.
set -euo pipefail

if [ -n "${LINKA:-}" ] && [ -z "${STAHOVANIE_V_LINKE:-}" ]; then
  exec unshare -n env STAHOVANIE_V_LINKE=1 bash -c \
    'ip link set lo up && tc qdisc add dev lo root tbf rate "$LINKA" burst 1mb latency 50ms && exec bash "$0" "$@"' \
    "$0" "$@"
fi

koren=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$koren/build/bench-http}
velkost_mb=${VELKOST_MB:-100}
kol=${KOL:-5}

. "$koren/bench/spolocne.sh"
postav "$build" stahovanie_bench -DTARVEL_TESTOVACIE_HAKY=ON
tichy cmake --build "$build" --target tarvel-dev-instancia tarvel-podpis -j2
prefix=$(sed -n 's/^TARVEL_TLS_PREFIX:PATH=//p' "$build/CMakeCache.txt")

dir=$(mktemp -d "${TMPDIR:-/tmp}/stahovanie-bench-XXXXXX")
server_pid=
koniec() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap koniec EXIT

bash "$koren/tools/testovacia-ca.sh" "$dir/ca" >/dev/null
head -c "$((velkost_mb * 1024 * 1024))" /dev/urandom >"$dir/balik"
mkdir -p "$dir/kluc"
"$build/tools/tarvel-podpis" kluc "$dir/kluc" >/dev/null
"$build/tools/tarvel-podpis" podpis "$dir/kluc/tarvel.key" "$dir/balik" --verzia 9.9.9 2>/dev/null

"$build/tools/tarvel-dev-instancia" --port 0 --tichy --tls-cert "$dir/ca/server.crt" --tls-key "$dir/ca/server.key" \
  --vydanie "$dir/balik" --vydanie-verzia 9.9.9 --zverejni >"$dir/server.out" &
server_pid=$!
for _ in $(seq 100); do grep -q 'pocuva na' "$dir/server.out" && break; sleep 0.05; done
url=$(sed -n 's/^dev-instancia pocuva na //p' "$dir/server.out")
[ -n "$url" ] || { echo "dev-instancia sa nespustila" >&2; exit 1; }
balik_url="$url/aktualizacie/videzed/balik/9.9.9/tarvel-rivivod"

# Rounds alternate between the two, so that a change in the machine's load meets both.
curl_casy=()
prvy_casy=()
holy_casy=()
nase_casy=()
overenie_casy=()
for _ in $(seq "$kol"); do
  read -r prvy cely < <("$prefix/bin/curl" -s -o /dev/null --cacert "$dir/ca/ca.crt" --tlsv1.3 --tls-max 1.3 \
    --curves X25519MLKEM768 -w '%{time_starttransfer} %{time_total}\n' "$balik_url")
  curl_casy+=("$cely")
  prvy_casy+=("$prvy")
  read -r holy cas velkost overenie < <(TARVEL_SKUSKA_KORENE="$dir/ca/ca.crt" \
    "$build/bench/stahovanie_bench" "$url/aktualizacie/videzed/latest.json" "$dir/kluc/tarvel.pub" 1)
  holy_casy+=("$holy")
  nase_casy+=("$cas")
  overenie_casy+=("$overenie")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
curl_s=$(median "${curl_casy[@]}")
prvy_s=$(median "${prvy_casy[@]}")
holy_s=$(median "${holy_casy[@]}")
nase_s=$(median "${nase_casy[@]}")
overenie_s=$(median "${overenie_casy[@]}")

awk -v c="$curl_s" -v p="$prvy_s" -v h="$holy_s" -v n="$nase_s" -v o="$overenie_s" -v b="$velkost" 'BEGIN {
  printf "balík %.1f MB, medián z %d kôl%s\n", b / 1e6, '"$kol"', "'"${LINKA:+, linka $LINKA}"'"
  printf "curl (X25519MLKEM768):              %.3f s = %.0f MB/s\n", c, b / 1e6 / c
  printf "updater, stiahnutie:                %.3f s = %.0f MB/s\n", h, b / 1e6 / h
  printf "updater, stiahnutie + overenie:     %.3f s = %.0f MB/s\n", n, b / 1e6 / n
  printf "priepustnosť updater / curl:        %.2fx (s overením %.2fx)\n", c / h, c / n
  printf "curl, prvý bajt:                    %.3f s\n", p
  printf "overenie balíka v pamäti:           %.3f s = %.0f MB/s\n", o, b / 1e6 / o
  printf "hranica s overením (prvý bajt + overenie v pamäti): %.3f s = %.2fx\n", p + o, c / (p + o)
}'
