#!/usr/bin/env bash
# The Debian package of the release build, and the same build installed with
# `cmake --install` under a temporary prefix:
#  - the package: control fields filled in, dependencies from dpkg-shlibdeps, exactly the
#    expected files, no lintian error, its program stripped and byte for byte the
#    single-file release executable, no path of the build machine in any file, and every
#    dependency installable here (apt-get's simulation);
#  - the installed tree: the validators pass on its metadata, the program starts under the
#    display and its window's WM_CLASS (read from the X server) is the StartupWMClass of
#    the installed menu entry;
#  - bad input: an XDG_DATA_HOME that is a file and a data directory without write
#    permission end the installed program with its start-up failure text, and an install
#    into a prefix without write permission stops with cmake's own error.
# Usage: balik_test.sh RELEASE_BUILD_DIR ID VERSION NAME SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/spolocne.sh"
# A release tree that was never configured is the same as one without a package.
build=$(cd "$1" 2>/dev/null && pwd || printf '%s' "$1") id=$2 verzia=$3 nazov=$4 zdroje=$5
deb=$build/tarvel-rivivod_${verzia}_amd64.deb
vydanie=$build/vydanie/tarvel-rivivod

if [ ! -f "$deb" ] || [ ! -f "$vydanie" ]; then
  [ "${TARVEL_BALIK_POVINNY:-0}" = 1 ] && zlyhaj "no package at $deb (scripts/balik.sh)"
  echo "skipped: no package at $deb; scripts/balik.sh builds it"
  exit 77
fi
[ "$deb" -nt "$vydanie" ] || zlyhaj "$deb is older than the release executable: run scripts/balik.sh"

tmp=$(mktemp -d)
program_pid=''
upratanie() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wait 2>/dev/null
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
trap upratanie EXIT
# Read by an ordinary user below.
chmod 755 "$tmp"

# --- the package ------------------------------------------------------------------------
for pole in Package Version Maintainer Description Depends Section Homepage; do
  [ -n "$(dpkg-deb -f "$deb" "$pole")" ] || zlyhaj "control field $pole is empty"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$verzia" ] || zlyhaj "package version is not $verzia"
zavislosti=$(dpkg-deb -f "$deb" Depends)
# Debian 13 names some of them with the t64 suffix of its 64-bit time ABI.
for kniznica in libc6 libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -qE "(^|, )$kniznica(t64)?( |,|$)" <<<"$zavislosti" || zlyhaj "Depends lacks $kniznica: $zavislosti"
done
# The TLS stack is linked in: a dependency on the system's would be a second copy. A build
# on the system's own stack (Debian 13) depends on it instead.
tls=$(sed -n 's/^TARVEL_TLS_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$tls" = /usr ]; then
  grep -qE '(^|, )libssl3' <<<"$zavislosti" || zlyhaj "Depends lacks the system's libssl: $zavislosti"
elif grep -qE 'libssl|libcurl' <<<"$zavislosti"; then
  zlyhaj "Depends names the TLS stack: $zavislosti"
fi

obsah=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
ocakavany=$(printf '%s\n' ./usr/bin/tarvel-rivivod \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "./usr/share/metainfo/$id.metainfo.xml" \
  ./usr/share/doc/tarvel-rivivod/copyright \
  ./usr/share/doc/tarvel-rivivod/changelog.gz \
  ./usr/share/lintian/overrides/tarvel-rivivod | sort)
[ "$obsah" = "$ocakavany" ] || zlyhaj "package contents:
$obsah
expected:
$ocakavany"

lintian_vystup=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) ||
  zlyhaj "lintian: $lintian_vystup"
[ -z "$lintian_vystup" ] || printf 'lintian (no errors):\n%s\n' "$lintian_vystup"

dpkg-deb -x "$deb" "$tmp/deb"
program=$tmp/deb/usr/bin/tarvel-rivivod
if readelf -S "$program" | grep -q '\.symtab'; then zlyhaj "the packaged program is not stripped"; fi
# The loader refuses a program that asks for a glibc version it lacks: the libc6 the package
# depends on covers every one (packed relocations ask for GLIBC_ABI_DT_RELR, glibc 2.36).
glibc=$(objdump -p "$program" | awk '/required from libc\.so\.6:/ { f = 1; next } /required from/ { f = 0 }
  f && $NF ~ /^GLIBC_/ { print $NF }' | sed -e 's/^GLIBC_ABI_DT_RELR$/2.36/' -e 's/^GLIBC_//' | sort -V | tail -n 1)
libc6=$(grep -oE '(^|, )libc6 \(>= [^)]+\)' <<<"$zavislosti" | sed -E 's/.*>= ([^)]+)\)/\1/' | sort -V | tail -n 1)
[ -n "$glibc" ] || zlyhaj "no glibc version read from the program"
[ -n "$libc6" ] && dpkg --compare-versions "$libc6" ge "$glibc" ||
  zlyhaj "the program needs glibc $glibc, Depends: $zavislosti"
cmp -s "$program" "$vydanie" || zlyhaj "the packaged program differs from $vydanie"
# Paths of this machine's build: the sources and the build tree nowhere.
for cesta in "$zdroje" "$build"; do
  if grep -rlF -- "$cesta" "$tmp/deb" >"$tmp/nalezy"; then
    zlyhaj "$cesta inside the package: $(cat "$tmp/nalezy")"
  fi
done
# The TLS stack's prefix only where OpenSSL compiles in its default directories (for a
# configuration file, engines, providers, a CA store: the program reads none of them).
# Those go once scripts/tls-stack.sh configures OpenSSL with directories of no build.
# (A system stack in /usr leaves no build prefix behind.)
if [ "$tls" != /usr ]; then
  nalezy=$(grep -rlF -- "$(dirname "$tls")" "$tmp/deb" || true)
  [ -z "$nalezy" ] || [ "$nalezy" = "$program" ] || zlyhaj "the TLS stack's build prefix in: $nalezy"
  tls_vzor=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$tls")
  zvysok=$(strings -a "$program" | grep -F -- "$(dirname "$tls")" |
    grep -vxE "((OPENSSLDIR|ENGINESDIR|MODULESDIR): \")?$tls_vzor/(ssl(/cert\.pem|/certs|/private|/ct_log_list\.cnf)?|lib/(engines-3|ossl-modules))\"?" || true)
  [ -z "$zvysok" ] || zlyhaj "the TLS stack's build prefix inside the program: $zvysok"
fi
over_metadata "$tmp/deb/usr/share/applications/$id.desktop" "$tmp/deb/usr/share/metainfo/$id.metainfo.xml"
[ "$(hodnota_klucu "$tmp/deb/usr/share/applications/$id.desktop" Exec)" = /usr/bin/tarvel-rivivod ] ||
  zlyhaj "the package's menu entry does not start /usr/bin/tarvel-rivivod"
simulacia=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1) ||
  zlyhaj "apt-get could not install the package: $simulacia"

# --- installed under a temporary prefix -------------------------------------------------
p=$tmp/prefix
cmake --install "$build" --prefix "$p" >/dev/null
over_mena "$p" "$id" "$verzia"
trieda=$(hodnota_klucu "$p/share/applications/$id.desktop" StartupWMClass)
# As on a desktop that knows the prefix: its icon comes from the icon theme.
XDG_DATA_DIRS="$p/share:/usr/share" VIDEZED_DATA_DIR=$tmp/data "$p/bin/tarvel-rivivod" >"$tmp/vystup" 2>&1 &
program_pid=$!
okno=$(okno_programu "$program_pid" "$nazov" 40) || zlyhaj "no window titled $nazov; output: $(cat "$tmp/vystup")"
[ "$(xprop -id "$okno" WM_CLASS)" = "WM_CLASS(STRING) = \"$trieda\", \"$trieda\"" ] ||
  zlyhaj "WM_CLASS $(xprop -id "$okno" WM_CLASS), the menu entry names $trieda"
over_okno "$okno" "$id"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=''

# --- bad input --------------------------------------------------------------------------
# Root writes into any folder: permissions are tried as an ordinary user.
ako_pouzivatel=()
[ "$(id -u)" -eq 0 ] && ako_pouzivatel=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# nespusti_sa WHAT COMMAND...: the installed program, started by COMMAND (env with the
# environment, run as another user), ends with status 1 and its start-up failure text
# naming WHAT; a signal (a crash) fails.
nespusti_sa() {
  local co=$1 stav=0
  shift
  "$@" "$p/bin/tarvel-rivivod" >/dev/null 2>"$tmp/chyba" || stav=$?
  [ "$stav" -eq 1 ] || zlyhaj "status $stav for $co: $(cat "$tmp/chyba")"
  head -n 1 "$tmp/chyba" | grep -qF "$nazov sa nespustil: " || zlyhaj "for $co: $(cat "$tmp/chyba")"
  head -n 1 "$tmp/chyba" | grep -qF -- "$co" || zlyhaj "the failure does not name $co: $(cat "$tmp/chyba")"
}
touch "$tmp/subor"
nespusti_sa "XDG_DATA_HOME ($tmp/subor) nie je priečinok" env -u VIDEZED_DATA_DIR XDG_DATA_HOME="$tmp/subor"
mkdir -m 555 "$tmp/zamknuty"
for data in "$tmp/zamknuty" "$tmp/zamknuty/data"; do
  nespusti_sa "do $tmp/zamknuty sa nedá zapisovať" "${ako_pouzivatel[@]}" env VIDEZED_DATA_DIR="$data"
done

stav=0
"${ako_pouzivatel[@]}" cmake --install "$build" --prefix "$tmp/zamknuty/p" >"$tmp/instalacia" 2>&1 || stav=$?
[ "$stav" -ne 0 ] || zlyhaj "install into a prefix without write permission succeeded"
grep -qF "file cannot create directory: $tmp/zamknuty/p/" "$tmp/instalacia" ||
  zlyhaj "install into a prefix without write permission: $(cat "$tmp/instalacia")"
[ -z "$(ls -A "$tmp/zamknuty")" ] || zlyhaj "something was written below the read-only prefix"
echo "ok"
