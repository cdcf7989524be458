#!/usr/bin/env bash
# Proof that the README's test command works on Debian 13: a clean clone of this
# repository's HEAD runs `bash .ci/run` inside a copy of a clean Debian 13 root
# (scripts/debian13-koren.sh), which has this machine's package sources, CA certificates and
# npm configuration, so that its package clients reach the registries this machine reaches.
# Prints the result and the time taken. Slow (a whole set-up, build and test run from
# nothing): run it whenever the set-up changes, not in every CI run. Needs root.
#
#   scripts/debian13.sh [--nechaj]
# --nechaj keeps the root afterwards (its path is printed) for a closer look.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/koren.sh"
nechaj=0
[ "${1:-}" = --nechaj ] && nechaj=1

cache=$(bash "$repo/scripts/debian13-koren.sh")
praca=$(mktemp -d "${TMPDIR:-/var/tmp}/tarvel-debian13-XXXXXX")
koren=$praca/koren
log=$praca/ci.log
upratanie() {
  set +e
  koren_odpoj "$koren"
  if [ "$nechaj" = 0 ]; then rm -rf --one-file-system "$koren"; fi
}
trap upratanie EXIT
koren_kopia "$cache/koren" "$koren"
# Not in root's home: the tests read the tree as an ordinary user too, as they do here.
git clone -q --no-hardlinks "$repo" "$koren/work/tarvel-rivivod"
git -C "$koren/work/tarvel-rivivod" log -1 --format='commit %h: %s' >&2
if [ -f "$HOME/.npmrc" ]; then cp "$HOME/.npmrc" "$koren/root/.npmrc"; fi
koren_pripoj "$koren"

zaciatok=$SECONDS
kod=0
# npm does not read the system's certificates by itself.
v_koreni "$koren" env CI=true NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt \
  bash -c 'cd /work/tarvel-rivivod && bash .ci/run' >"$log" 2>&1 || kod=$?
trvanie=$((SECONDS - zaciatok))
tail -n 25 "$log"
vysledok=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
echo
echo "Debian $(cat "$koren/etc/debian_version"): .ci/run ended with status $kod after $((trvanie / 60)) min $((trvanie % 60)) s; ${vysledok:-no test summary}"
echo "log: $log"
[ "$nechaj" = 0 ] || echo "root kept: $koren"
exit "$kod"
