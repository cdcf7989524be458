#!/usr/bin/env bash
# Builds the dev build and starts the app against the development instance on 127.0.0.1:
# the instance itself on http://127.0.0.1:8787, and its update server on
# https://127.0.0.1:8788 (TLS 1.3 with X25519MLKEM768, a test CA the app trusts through
# TARVEL_SKUSKA_KORENE).
#
#   scripts/run.sh                    nothing newer is offered
#   scripts/run.sh --s-aktualizaciou  the update server offers the signed 0.2.3 build
#
# The app runs from a copy of the built executable (build/dev/spustenie/), so an update
# installed while developing never overwrites the build's own output.
set -euo pipefail
cd "$(dirname "$0")/.."

zverejni=()
for a in "$@"; do
  case "$a" in
    --s-aktualizaciou) zverejni=(--zverejni) ;;
    *) echo "run.sh: neznáma voľba $a (pozná len --s-aktualizaciou)" >&2; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run under a desktop session, or: xvfb-run -a $0" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
build=build/dev
instancia=$build/tools/tarvel-dev-instancia

# The test CA of the update server, made once per build tree.
ca=$build/testovacia-ca
[ -f "$ca/server.crt" ] || bash tools/testovacia-ca.sh "$ca" >/dev/null

deti=()
trap 'for p in "${deti[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# Starts an instance and waits for its one ready line; stops the script when the port is
# taken (by an older instance, say) instead of talking to whatever listens there.
spusti_instanciu() {
  local vystup
  vystup=$(mktemp)
  "$instancia" "$@" >"$vystup" &
  deti+=("$!")
  for _ in $(seq 1 100); do
    if grep -q '^dev-instancia pocuva na ' "$vystup"; then
      sed 's/^dev-instancia pocuva na /  /' "$vystup"
      rm -f "$vystup"
      return 0
    fi
    if ! kill -0 "${deti[-1]}" 2>/dev/null; then
      echo "run.sh: vývojová inštancia sa nespustila ($*); je port obsadený?" >&2
      rm -f "$vystup"
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: vývojová inštancia neohlásila, že počúva ($*)" >&2
  exit 1
}

echo "Vývojová inštancia:"
spusti_instanciu --port 8787
spusti_instanciu --port 8788 --tls-cert "$ca/server.crt" --tls-key "$ca/server.key" \
  --vydanie "$build/src/lib/tarvel-rivivod-dalsia" "${zverejni[@]}"

mkdir -p "$build/spustenie"
cp -f "$build/src/lib/tarvel-rivivod" "$build/spustenie/tarvel-rivivod"
TARVEL_SKUSKA_KORENE="$ca/ca.crt" "$build/spustenie/tarvel-rivivod"
