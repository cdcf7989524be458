#!/usr/bin/env bash
# Regenerates the trust anchors that the program carries inside itself
# (src/tls/korene/mozilla-korene.pem) from Debian's copy of the Mozilla root list for TLS
# server authentication. Run it after an update of the ca-certificates package and commit
# the result together with the new version line; the build embeds the file as it is.
#
# Only /usr/share/ca-certificates/mozilla is used: /etc/ssl/certs also holds whatever the
# machine's administrator added, which must never become a trust anchor of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

zdroj=${1:-/usr/share/ca-certificates/mozilla}
ciel=src/tls/korene/mozilla-korene.pem

command -v openssl >/dev/null || { echo "obnov-korene: openssl chýba" >&2; exit 1; }
shopt -s nullglob
subory=("$zdroj"/*.crt)
((${#subory[@]})) || { echo "obnov-korene: v $zdroj nie sú žiadne certifikáty" >&2; exit 1; }

verzia=$(dpkg-query -W -f='${Version}' ca-certificates 2>/dev/null || echo neznáma)
docasny=$(mktemp)
trap 'rm -f "$docasny"' EXIT

# Sorted in the C locale so that the same package always gives the same bytes.
mapfile -t subory < <(printf '%s\n' "${subory[@]}" | LC_ALL=C sort)
{
  echo "# Mozilla server-auth roots: Debian ca-certificates $verzia, ${#subory[@]} roots, generated $(date -u +%F)"
  echo "# Regenerate with scripts/obnov-korene.sh; never edit by hand."
  for f in "${subory[@]}"; do
    echo
    echo "# $(basename "$f" .crt)"
    # Re-encoding drops any text around the PEM block and fails on a damaged file.
    openssl x509 -in "$f" -outform PEM
  done
} >"$docasny"

pocet=$(grep -c -- '-----BEGIN CERTIFICATE-----' "$docasny")
[ "$pocet" -eq "${#subory[@]}" ] || { echo "obnov-korene: $pocet z ${#subory[@]} certifikátov" >&2; exit 1; }
mkdir -p "$(dirname "$ciel")"
chmod 644 "$docasny"
mv "$docasny" "$ciel"
trap - EXIT
echo "obnov-korene: $ciel ($pocet koreňov, ca-certificates $verzia)"
