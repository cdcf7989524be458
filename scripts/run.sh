#!/usr/bin/env bash
# Builds the dev build and starts the app against the development instance on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
instancia=build/dev/tools/tarvel-dev-instancia
if [ -x "$instancia" ]; then
  "$instancia" --port 8787 &
  trap 'kill $! 2>/dev/null || true' EXIT
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run under a desktop session, or: xvfb-run -a $0" >&2
  exit 1
fi
build/dev/src/lib/tarvel-rivivod
