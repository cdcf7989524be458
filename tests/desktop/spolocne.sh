# Shared by the desktop tests (sourced, not run).

zlyhaj() {
  echo "FAIL: $*" >&2
  exit 1
}

# hodnota_klucu FILE KEY: the value of KEY in the [Desktop Entry] group.
hodnota_klucu() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1" | head -n 1
}

# Both validators, failing on any error or warning (hints and infos are let through:
# Debian 12's appstreamcli reports the <developer> element, newer than it, as unknown).
over_metadata() {
  local desktop=$1 metainfo=$2 vystup
  vystup=$(desktop-file-validate "$desktop" 2>&1) || zlyhaj "desktop-file-validate: $vystup"
  if printf '%s\n' "$vystup" | grep -qE 'error|warning'; then zlyhaj "desktop-file-validate: $vystup"; fi
  vystup=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || zlyhaj "appstreamcli: $vystup"
  if printf '%s\n' "$vystup" | grep -qE '^[EW]:'; then zlyhaj "appstreamcli: $vystup"; fi
}

# The names that tie the entry, the icon, the metadata and the windows together.
# over_mena PREFIX ID VERSION
over_mena() {
  local p=$1 id=$2 verzia=$3
  local desktop=$p/share/applications/$id.desktop metainfo=$p/share/metainfo/$id.metainfo.xml
  [ -f "$desktop" ] || zlyhaj "no $desktop"
  [ -f "$metainfo" ] || zlyhaj "no $metainfo"
  [ -f "$p/share/icons/hicolor/scalable/apps/$id.svg" ] || zlyhaj "no icon named $id.svg"
  [ "$(hodnota_klucu "$desktop" Icon)" = "$id" ] || zlyhaj "Icon is not $id"
  [ "$(hodnota_klucu "$desktop" StartupWMClass)" = "$id" ] || zlyhaj "StartupWMClass is not $id"
  [ "$(hodnota_klucu "$desktop" Exec)" = "$p/bin/tarvel-rivivod" ] ||
    zlyhaj "Exec is $(hodnota_klucu "$desktop" Exec), not $p/bin/tarvel-rivivod"
  grep -q "<id>$id</id>" "$metainfo" || zlyhaj "metainfo id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    zlyhaj "metainfo launches no $id.desktop"
  grep -qE "<release version=\"$verzia\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" ||
    zlyhaj "metainfo has no dated release $verzia"
  over_metadata "$desktop" "$metainfo"
}

# okno_programu PID NAME [SECONDS]: the X window id of PID's top-level window titled NAME,
# read from the X server; empty when none appears in time.
okno_programu() {
  local pid=$1 nazov=$2 sekundy=${3:-30} id
  local koniec=$((SECONDS + sekundy))
  while [ "$SECONDS" -lt "$koniec" ]; do
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$nazov\"" | awk '{print $1}'); do
      if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then
        echo "$id"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.3
  done
  return 1
}

# over_okno WINDOW ID: both parts of WM_CLASS are ID, and the window carries an icon.
over_okno() {
  local okno=$1 id=$2 trieda
  trieda=$(xprop -id "$okno" WM_CLASS)
  [ "$trieda" = "WM_CLASS(STRING) = \"$id\", \"$id\"" ] || zlyhaj "window $okno: $trieda, expected $id"
  # GTK sets the icon while it realizes the window, which another client may see half done.
  local _
  for _ in $(seq 50); do
    xprop -id "$okno" _NET_WM_ICON | head -n 1 | grep -q '^_NET_WM_ICON(CARDINAL) =' && return 0
    sleep 0.1
  done
  zlyhaj "window $okno carries no icon"
}
