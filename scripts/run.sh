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
    *) echo "run.sh: unknown option $a (only --s-aktualizaciou)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run under a desktop session, or: xvfb-run -a $0" >&2
  exit 1
fi

build=build/dev
instancia=$build/tools/tarvel-dev-instancia
if [ ! -x "$instancia" ]; then
  echo "run.sh: $instancia is missing; the app is not started" >&2
  exit 1
fi
limit_s=10
deti=()
vystupy=()
trap 'for p in "${deti[@]}"; do kill "$p" 2>/dev/null || true; done; rm -f "${vystupy[@]}"' EXIT
# The EXIT trap runs for these too, so Ctrl-C does not leave an instance behind.
trap 'exit 130' INT
trap 'exit 143' TERM

# The dev build's app talks to 127.0.0.1:PORT whoever listens there; it must be the
# instance started here, never another program (or an older instance) that holds the port.
spusti_instanciu() {
  local port=$1 schema=$2
  shift 2
  local vystup
  vystup=$(mktemp)
  vystupy+=("$vystup")
  "$instancia" --port "$port" "$@" >"$vystup" &
  local pid=$!
  deti+=("$pid")
  local pripravena="dev-instancia pocuva na $schema://127.0.0.1:$port"
  local koniec=$((SECONDS + limit_s))
  while ((SECONDS < koniec)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      local kod=0
      wait "$pid" || kod=$?
      echo "run.sh: the development instance ended at once (exit code $kod): port $port on" \
           "127.0.0.1 is probably held by another program (see its message above)." \
           "The app is not started against it; stop that program and run again." >&2
      exit 1
    fi
    if grep -qxF "$pripravena" "$vystup"; then
      echo "  $schema://127.0.0.1:$port"
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh: the development instance did not report listening on 127.0.0.1:$port" \
       "within $limit_s s; the app is not started." >&2
  exit 1
}

echo "Development instance:"
spusti_instanciu 8787 http
# The update server, when the build has its release and the test CA can be made.
dalsia=$build/src/lib/tarvel-rivivod-dalsia
ca=$build/testovacia-ca
prostredie=()
if [ -f "$dalsia" ] && [ -f tools/testovacia-ca.sh ]; then
  [ -f "$ca/server.crt" ] || bash tools/testovacia-ca.sh "$ca" >/dev/null
  spusti_instanciu 8788 https --tls-cert "$ca/server.crt" --tls-key "$ca/server.key" \
    --vydanie "$dalsia" "${zverejni[@]}"
  prostredie=(TARVEL_SKUSKA_KORENE="$ca/ca.crt")
fi

mkdir -p "$build/spustenie"
cp -f "$build/src/lib/tarvel-rivivod" "$build/spustenie/tarvel-rivivod"
env "${prostredie[@]}" "$build/spustenie/tarvel-rivivod"
