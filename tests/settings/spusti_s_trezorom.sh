#!/bin/sh
# Runs a test binary with a real Secret Service: a private session bus with
# gnome-keyring-daemon on it, its login keyring created and unlocked in a throw-away
# HOME, so the user's own keyring is never touched. With --sluzba, <program> takes the
# Secret Service's name on that bus instead (a service made for a test, e.g. one that
# never answers). With --bez-sluzby the bus knows no services at all: nobody provides
# the Secret Service and nothing can be started for it.
# Usage: spusti_s_trezorom.sh [--sluzba <program> | --bez-sluzby] <test binary> [arguments...]
set -eu

TARVEL_SLUZBA_TREZORA=
bez_sluzieb=
case "${1:-}" in
  --sluzba)
    TARVEL_SLUZBA_TREZORA=$2
    shift 2
    ;;
  --bez-sluzby)
    bez_sluzieb=1
    shift
    ;;
esac
export TARVEL_SLUZBA_TREZORA

for nastroj in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$nastroj" >/dev/null 2>&1; then
    echo "chýba $nastroj (scripts/install-deps.sh)" >&2
    exit 1
  fi
done

docasny=$(mktemp -d)
trap 'rm -rf "$docasny"' EXIT INT TERM
chmod 700 "$docasny"
mkdir -m 700 "$docasny/run"
export HOME="$docasny" XDG_DATA_HOME="$docasny/data" XDG_CONFIG_HOME="$docasny/config" \
  XDG_CACHE_HOME="$docasny/cache" XDG_RUNTIME_DIR="$docasny/run"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK || true

set +e
if [ -n "$bez_sluzieb" ]; then
  # A session bus without service directories: every name is unknown to it.
  cat >"$docasny/zbernica.conf" <<KONIEC
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$docasny/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
KONIEC
  dbus-run-session --config-file="$docasny/zbernica.conf" -- "$@"
  exit $?
fi
dbus-run-session -- sh -c '
  if [ -n "$TARVEL_SLUZBA_TREZORA" ]; then
    "$TARVEL_SLUZBA_TREZORA" >/dev/null &
  else
    printf heslo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  fi
  kluce=$!
  # The daemon takes its bus name a moment after it starts.
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -ge 100 ]; then
      echo "služba trezoru sa na zbernici neohlásila" >&2
      kill "$kluce" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
  "$@"
  vysledok=$?
  kill "$kluce" 2>/dev/null
  wait "$kluce" 2>/dev/null
  exit "$vysledok"
' sh "$@"
vysledok=$?
exit "$vysledok"
