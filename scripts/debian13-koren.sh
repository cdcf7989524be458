#!/usr/bin/env bash
# A clean Debian 13 (trixie) root, for the checks that the package and the set-up work on
# the current stable release as well as on Debian 12. Made once with debootstrap (minbase)
# from the Debian archive this machine's apt uses, with this machine's CA certificates, and
# cached outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tarvel-rivivod/debian13-<script hash>/koren
# Nobody works in the cached root itself: callers copy it (scripts/koren.sh).
#
#   debian13-koren.sh [--bez-siete] [PACKAGE.deb]
# With a package, also downloads (once) what apt needs to install that package into the
# root, to .../debian13-<hash>/archivy, so that the test which installs it needs no network.
# --bez-siete: fail instead of downloading anything (for the tests).
#
# Progress goes to stderr; the last stdout line is the cache folder. Needs root and
# debootstrap (scripts/install-deps.sh installs it).
set -euo pipefail
script_path=$(readlink -f "${BASH_SOURCE[0]}")
skripty=$(dirname "$script_path")
# shellcheck source=apt-archiv.sh
. "$skripty/apt-archiv.sh"
# shellcheck source=koren.sh
. "$skripty/koren.sh"

log() { printf '[debian13] %s\n' "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || die "no debootstrap (scripts/install-deps.sh installs it)"
bez_siete=0
if [ "${1:-}" = --bez-siete ]; then bez_siete=1; shift; fi
deb=${1:-}
if [ -n "$deb" ]; then
  [ -f "$deb" ] || die "no package at $deb"
  deb=$(readlink -f "$deb")
fi

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tarvel-rivivod"
# The hash ties the root to the recipe below that made it.
cache="$cache_root/debian13-$(sha256sum "$script_path" | cut -c1-12)"
mkdir -p "$cache_root"
# One maker at a time; a second caller waits and then reuses.
exec 9>"$cache_root/.debian13.lock"
flock 9

if [ ! -f "$cache/koren/.tarvel-hotovy" ]; then
  [ "$bez_siete" = 0 ] || die "no Debian 13 root at $cache/koren: run scripts/debian13-koren.sh"
  # Roots of earlier recipes go: each holds a few hundred MB.
  rm -rf --one-file-system "$cache" "$cache_root"/debian13-*
  mkdir -p "$cache"
  work=$(mktemp -d "$cache/.koren-XXXXXX")
  # It becomes "/" inside: everyone passes through it, as on any system.
  chmod 755 "$work"
  trap 'koren_odpoj "$work"; rm -rf --one-file-system "$work"' EXIT
  archiv=''
  for a in $(archivy_debianu); do
    log "debootstrap trixie from $a"
    if debootstrap --variant=minbase --include=ca-certificates \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg trixie "$work" "$a" \
        >"$cache/debootstrap.log" 2>&1; then
      archiv=$a
      break
    fi
    log "  failed there (log: $cache/debootstrap.log)"
    rm -rf --one-file-system "$work" && mkdir -p "$work"
  done
  [ -n "$archiv" ] || die "no archive served Debian 13"
  # The certificates this machine adds to the system's (a proxy's CA, say), so that the
  # root's package clients reach what this machine's reach.
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$work/usr/local/share/ca-certificates/"
    koren_pripoj "$work"
    v_koreni "$work" update-ca-certificates >/dev/null
    koren_odpoj "$work"
  fi
  # Package lists of the day, so that an install from cached packages needs no network.
  echo "deb $archiv trixie main" >"$work/etc/apt/sources.list"
  koren_pripoj "$work"
  v_koreni "$work" apt-get update -q >"$cache/apt-update.log" 2>&1 ||
    die "apt-get update in the root failed (log: $cache/apt-update.log)"
  v_koreni "$work" apt-get clean
  koren_odpoj "$work"
  touch "$work/.tarvel-hotovy"
  mv "$work" "$cache/koren"
  trap - EXIT
  log "root ready: $cache/koren ($(du -sh "$cache/koren" | cut -f1))"
fi

if [ -n "$deb" ]; then
  stamp="$cache/archivy/.$(sha256sum "$deb" | cut -c1-16)-$(dpkg-deb -f "$deb" Depends | sha256sum | cut -c1-16)"
  if [ ! -f "$stamp" ]; then
    [ "$bez_siete" = 0 ] || die "what $(basename "$deb") needs is not downloaded: run scripts/debian13-koren.sh $deb"
    log "downloading what $(basename "$deb") needs on Debian 13"
    mkdir -p "$cache/archivy/partial"
    work=$(mktemp -d "$cache/.stiahnutie-XXXXXX")
    trap 'koren_odpoj "$work"; rm -rf --one-file-system "$work"' EXIT
    koren_kopia "$cache/koren" "$work"
    koren_pripoj "$work"
    koren_instaluj "$work" "$cache/archivy" "$deb" "$cache/stiahnutie.log" --download-only ||
      die "apt could not resolve the package on Debian 13 (log: $cache/stiahnutie.log): $(tail -n 5 "$cache/stiahnutie.log")"
    koren_odpoj "$work"
    rm -rf --one-file-system "$work"
    trap - EXIT
    touch "$stamp"
  fi
fi
echo "$cache"
