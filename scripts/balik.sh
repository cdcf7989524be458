#!/usr/bin/env bash
# The Debian package and the single-file release executable, from the release preset:
# build/release/tarvel-rivivod_<version>_amd64.deb and build/release/vydanie/tarvel-rivivod.
# Builds only the program, not the tests and tools of the release tree.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset balik
cpack --preset release
