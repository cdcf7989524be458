#!/usr/bin/env bash
# Makes a throw-away test CA and a server certificate for 127.0.0.1 and localhost, so the
# development instance can speak HTTPS and the app's TLS profiles can be tried end to end
# (the app trusts the test root only in builds with TARVEL_TESTOVACIE_HAKY).
#
#   tools/testovacia-ca.sh OUTDIR
#
# Writes into OUTDIR (created if missing; existing files are replaced). An OUTDIR that
# belongs to another user is refused (exit 1):
#   ca.crt ca.der     the test root certificate (PEM and DER), the only thing a client trusts
#   ca.key            its private key — test use only, never deploy
#   server.crt        the server certificate for IP 127.0.0.1 and DNS localhost, signed by the root
#   server.key        its private key
# Then: tarvel-dev-instancia --tls-cert OUTDIR/server.crt --tls-key OUTDIR/server.key
#
# P-256 ECDSA keys: both TLS profiles of the app accept ECDSA, and the keys are quick to make.
set -euo pipefail

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "Použitie: $0 OUTDIR" >&2
  exit 2
fi
command -v openssl >/dev/null || { echo "testovacia-ca: chýba príkaz openssl" >&2; exit 1; }

out=$1
# The folder receives private keys and the root that test builds of the app trust. One
# that another user made in advance (in /tmp, say) would let them read the keys or swap
# the root: only a new folder or one of this user's own is used, also behind a link.
ja=$(id -u)
odmietni() {
  echo "testovacia-ca: $out patrí inému používateľovi (uid $1), nie tebe (uid $ja);" \
       "zvoľ nový alebo vlastný priečinok" >&2
  exit 1
}
if [ -L "$out" ]; then
  vlastnik=$(stat -c %u -- "$out")
  [ "$vlastnik" = "$ja" ] || odmietni "$vlastnik"
fi
mkdir -p -- "$out"
# Checked after mkdir, so a folder that someone slipped in meanwhile is caught too.
vlastnik=$(stat -L -c %u -- "$out")
[ "$vlastnik" = "$ja" ] || odmietni "$vlastnik"
pracovny=$(mktemp -d)
trap 'rm -rf "$pracovny"' EXIT

umask 077
openssl ecparam -name prime256v1 -genkey -noout -out "$out/ca.key"
openssl ecparam -name prime256v1 -genkey -noout -out "$out/server.key"
umask 022

cat > "$pracovny/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = v3_ca
[dn]
C = SK
O = Brenvik testy
CN = Tarvel testovacia CA
[v3_ca]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF

cat > "$pracovny/server.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
C = SK
O = Brenvik testy
CN = 127.0.0.1
[v3_server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
CNF

openssl req -new -x509 -sha256 -days 3650 -key "$out/ca.key" -config "$pracovny/ca.cnf" \
  -out "$out/ca.crt"
openssl req -new -sha256 -key "$out/server.key" -config "$pracovny/server.cnf" \
  -out "$pracovny/server.csr"
# 397 days: the longest validity that strict clients still accept for a server certificate.
openssl x509 -req -sha256 -days 397 -in "$pracovny/server.csr" -CA "$out/ca.crt" \
  -CAkey "$out/ca.key" -set_serial "0x$(openssl rand -hex 16)" \
  -extfile "$pracovny/server.cnf" -extensions v3_server -out "$out/server.crt" 2>/dev/null
openssl x509 -in "$out/ca.crt" -outform DER -out "$out/ca.der"

openssl verify -CAfile "$out/ca.crt" "$out/server.crt" >/dev/null
echo "testovacia-ca: hotovo v $out (ca.crt, ca.der, server.crt, server.key)"
