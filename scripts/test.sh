#!/usr/bin/env bash
# Everything from a bare machine: dependencies, the dev build, the release package, and
# every test (unit, integration, GUI, desktop and end-to-end under a virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
# The Debian package and the release executable that the desktop.balik test checks (the
# release tree builds only the program); the test must find them.
bash scripts/balik.sh
export TARVEL_BALIK_POVINNY=1
# GUI tests need a display and a session bus; the secret-store tests start their own.
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- ctest --preset dev "$@"
