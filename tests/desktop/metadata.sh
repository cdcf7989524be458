#!/usr/bin/env bash
# The menu entry and the AppStream metadata as `cmake --install` writes them: named by the
# application identifier, Exec naming the installed program, both validators clean.
# Usage: metadata.sh BUILD_DIR ID VERSION
set -euo pipefail
. "$(dirname "$0")/spolocne.sh"
build=$1 id=$2 verzia=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --component plocha --prefix "$tmp/p" >/dev/null
subory=$(cd "$tmp/p" && find . -type f | sort)
ocakavane=$(printf '%s\n' "./share/applications/$id.desktop" "./share/icons/hicolor/scalable/apps/$id.svg" \
  "./share/metainfo/$id.metainfo.xml" | sort)
[ "$subory" = "$ocakavane" ] || zlyhaj "installed:
$subory
expected:
$ocakavane"
over_mena "$tmp/p" "$id" "$verzia"
echo "ok"
