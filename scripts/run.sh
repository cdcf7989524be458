#!/usr/bin/env bash
# Builds the dev build and starts the app against the development instance on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run under a desktop session, or: xvfb-run -a $0" >&2
  exit 1
fi

# The dev build's app talks to http://127.0.0.1:8787 whoever listens there; it must be
# the instance started here, never another program that already holds the port.
port=8787
limit_s=10
instancia=build/dev/tools/tarvel-dev-instancia
if [ ! -x "$instancia" ]; then
  echo "run.sh: $instancia is missing; the app is not started" >&2
  exit 1
fi
vystup=$(mktemp)
"$instancia" --port "$port" >"$vystup" &
instancia_pid=$!
trap 'kill "$instancia_pid" 2>/dev/null || true; rm -f "$vystup"' EXIT
# The EXIT trap runs for these too, so Ctrl-C does not leave the instance behind.
trap 'exit 130' INT
trap 'exit 143' TERM

pripravena="dev-instancia pocuva na http://127.0.0.1:$port"
koniec=$((SECONDS + limit_s))
while ((SECONDS < koniec)); do
  if ! kill -0 "$instancia_pid" 2>/dev/null; then
    kod=0
    wait "$instancia_pid" || kod=$?
    echo "run.sh: the development instance ended at once (exit code $kod): port $port on" \
         "127.0.0.1 is probably held by another program (see its message above)." \
         "The app is not started against it; stop that program and run again." >&2
    exit 1
  fi
  if grep -qxF "$pripravena" "$vystup"; then break; fi
  sleep 0.1
done
if ! grep -qxF "$pripravena" "$vystup" || ! kill -0 "$instancia_pid" 2>/dev/null; then
  echo "run.sh: the development instance did not report listening on 127.0.0.1:$port" \
       "within $limit_s s; the app is not started." >&2
  exit 1
fi

build/dev/src/lib/tarvel-rivivod
