#!/usr/bin/env bash
# The Debian package of this build on Debian 13, the current stable release, as well as on
# the Debian 12 it is built on: apt installs it into a copy of a clean Debian 13 root (made
# and cached by scripts/debian13-koren.sh, which scripts/test.sh runs once the package is
# built; apt takes only the packages cached there, nothing comes from the network), and the
# installed program starts there under this display until its main window appears. Nothing
# of this machine's own root is touched.
# Usage: debian13_test.sh RELEASE_BUILD_DIR VERSION NAME SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/spolocne.sh"
build=$(cd "$1" 2>/dev/null && pwd || printf '%s' "$1") verzia=$2 nazov=$3 zdroje=$4
deb=$build/tarvel-rivivod_${verzia}_amd64.deb
preskoc() {
  [ "${TARVEL_BALIK_POVINNY:-0}" = 1 ] && zlyhaj "$1"
  echo "skipped: $1"
  exit 77
}
[ -f "$deb" ] || preskoc "no package at $deb (scripts/balik.sh)"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a root of another release needs root (chroot, bind mounts)"
  exit 77
fi
[ -n "${DISPLAY:-}" ] || zlyhaj "no display"
cache=$(bash "$zdroje/scripts/debian13-koren.sh" --bez-siete "$deb") ||
  preskoc "no Debian 13 root with this package's dependencies (scripts/debian13-koren.sh $deb)"
. "$zdroje/scripts/koren.sh"

tmp=$(mktemp -d)
koren=$tmp/koren
program_pid=''
upratanie() {
  # Every step, whatever the one before it returned; and never into a mount left behind.
  set +e
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wait 2>/dev/null
  koren_odpoj "$koren"
  rm -rf --one-file-system "$tmp"
}
trap upratanie EXIT
koren_kopia "$cache/koren" "$koren"
# shellcheck disable=SC1091
[ "$(. "$koren/etc/os-release" && echo "$VERSION_ID")" = 13 ] || zlyhaj "the root is not Debian 13"
koren_pripoj "$koren"
# Everything inside the root runs without network: apt finds what it needs in the cache.
export KOREN_BEZ_SIETE=1
koren_instaluj "$koren" "$cache/archivy" "$deb" "$tmp/apt.log" ||
  zlyhaj "apt could not install the package on Debian 13: $(tail -n 15 "$tmp/apt.log")"
chybajuce=$(v_koreni "$koren" ldd /usr/bin/tarvel-rivivod | grep -F 'not found' || true)
[ -z "$chybajuce" ] || zlyhaj "libraries missing on Debian 13: $chybajuce"

# This display inside the root: its socket, and a copy of its cookie.
mkdir -p "$koren/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$koren/tmp/.X11-unix"
xauth=()
if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
  cp "$XAUTHORITY" "$koren/tmp/xauthority"
  xauth=(XAUTHORITY=/tmp/xauthority)
fi
v_koreni "$koren" env DISPLAY="$DISPLAY" "${xauth[@]}" WEBKIT_DISABLE_DMABUF_RENDERER=1 \
  VIDEZED_DATA_DIR=/tmp/data /usr/bin/tarvel-rivivod >"$tmp/vystup" 2>&1 &
# The function runs in a subshell of its own: the program is that subshell's child.
obal=$!
for _ in $(seq 100); do
  program_pid=$(pgrep -P "$obal" || true)
  [ -n "$program_pid" ] && break
  sleep 0.1
done
[ -n "$program_pid" ] || zlyhaj "the program did not start on Debian 13: $(cat "$tmp/vystup")"
okno=$(okno_programu "$program_pid" "$nazov" 60) ||
  zlyhaj "the program installed on Debian 13 showed no window titled $nazov; its output: $(cat "$tmp/vystup")"
echo "ok: installed on $(cat "$koren/etc/debian_version"), window $okno"
