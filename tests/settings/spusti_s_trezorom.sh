#!/bin/sh
# Runs a test binary with a real Secret Service: a private session bus with
# gnome-keyring-daemon on it, its login keyring created and unlocked in a throw-away
# HOME, so the user's own keyring is never touched.
# Usage: spusti_s_trezorom.sh <test binary> [arguments...]
set -eu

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
dbus-run-session -- sh -c '
  printf heslo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  kluce=$!
  # The daemon takes its bus name a moment after it starts.
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -ge 100 ]; then
      echo "gnome-keyring-daemon sa na zbernici neohlásil" >&2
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
