#!/usr/bin/env bash
# Everything from a bare machine: dependencies, the dev build, the release package, a short
# run of the fuzz targets, and every test (unit, integration, GUI, desktop and end-to-end
# under a virtual display).
#
# TARVEL_FUZZ_S sets the seconds per fuzz target (default 40; 0 leaves fuzzing out).
# Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
# The Debian package and the release executable that the desktop.balik test checks (the
# release tree builds only the program); the test must find them.
bash scripts/balik.sh
export TARVEL_BALIK_POVINNY=1
# A clean Debian 13 root holding what the package needs there, for the test that installs
# and starts the package on Debian 13 (chroot: root only; the test skips otherwise).
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/debian13-koren.sh "$(ls -t build/release/tarvel-rivivod_*_amd64.deb | head -n 1)" >/dev/null
fi

# Before the tests, so that the test runner's summary stays the last thing printed.
fuzz_s=${TARVEL_FUZZ_S:-40}
fuzz_kod=0
if [ "$fuzz_s" != 0 ]; then
  bash scripts/fuzz.sh "$fuzz_s" || fuzz_kod=$?
fi

# GUI tests need a display and a session bus; the secret-store tests start their own.
kod=0
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- ctest --preset dev "$@" || kod=$?
if [ "$fuzz_kod" -ne 0 ]; then
  echo "test.sh: the fuzz run failed (exit code $fuzz_kod, its output is above the tests)" >&2
  exit 1
fi
exit "$kod"
