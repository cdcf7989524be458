#!/usr/bin/env bash
# Requests per second of the server client's full request sequence (fresh handle, full TLS
# handshake) against `openssl s_server -www` on loopback, and the share of the trust
# anchors in it; once per key-exchange group the server offers, in one run, so that the
# hybrid post-quantum group can be compared with X25519 alone.
#
#   bench/http_tls.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench-http, configured as a Release build with test hooks
# (the only way the client trusts the benchmark's own CA). POZIADAVKY (default 500) sets
# the number of timed requests; SKUPINY (default "X25519MLKEM768 X25519") the server's
# groups, one run each.
set -euo pipefail

koren=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$koren/build/bench-http}
poziadavky=${POZIADAVKY:-500}
skupiny=${SKUPINY:-X25519MLKEM768 X25519}

# Test hooks on: the local server's test CA joins the trust anchors.
. "$koren/bench/spolocne.sh"
postav "$build" http_tls_bench -DTARVEL_TESTOVACIE_HAKY=ON

# The TLS stack's own openssl: Debian 12's cannot offer X25519MLKEM768.
openssl="$(sed -n 's/^TARVEL_TLS_PREFIX:PATH=//p' "$build/CMakeCache.txt")/bin/openssl"
[ -x "$openssl" ] || { echo "http_tls: $openssl chýba" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/http-tls-bench-XXXXXX")
server_pid=
koniec() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap koniec EXIT

cd "$dir"
"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -keyout ca.key -out ca.pem \
  -subj "/CN=Tarvel bench CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign >/dev/null 2>&1
"$openssl" req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
  -subj "/CN=localhost" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
"$openssl" x509 -req -days 1 -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -extfile server.ext \
  -out server.pem >/dev/null 2>&1

declare -A na_poziadavku
for skupina in $skupiny; do
  "$openssl" s_server -accept 127.0.0.1:0 -www -cert server.pem -key server.key -groups "$skupina" \
    >server.log 2>&1 &
  server_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9]*\).*/\1/p' server.log | head -1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "s_server sa nespustil:" >&2; cat server.log >&2; exit 1; }

  echo "== server ponúka $skupina"
  # The client's own proxy lookup stays, but no proxy of the environment may take the traffic.
  env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    TARVEL_SKUSKA_KORENE="$dir/ca.pem" \
    "$build/bench/http_tls_bench" --poziadavky "$poziadavky" "https://localhost:$port/" | tee vysledok.txt
  na_poziadavku[$skupina]=$(sed -n 's/^na požiadavku: priemer \/ medián: *[0-9.]* \/ \([0-9.]*\) ms/\1/p' vysledok.txt)
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done

if [ -n "${na_poziadavku[X25519MLKEM768]:-}" ] && [ -n "${na_poziadavku[X25519]:-}" ]; then
  awk -v a="${na_poziadavku[X25519MLKEM768]}" -v b="${na_poziadavku[X25519]}" \
    'BEGIN { printf "X25519MLKEM768 / X25519 (medián na požiadavku): %.3f / %.3f ms = %.2fx\n", a, b, a / b }'
fi
