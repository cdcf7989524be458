#!/usr/bin/env bash
# Provides a static TLS stack (OpenSSL 3.5 + libcurl) for the back end, because
# Debian 12 only packages OpenSSL 3.0, which cannot offer X25519MLKEM768. It also
# carries the header-only cpp-httplib of the same Debian release: the development
# instance and the tests serve HTTPS with it, and Debian 12's compiled cpp-httplib is
# linked to the system's OpenSSL 3.0, which must never meet ours in one process.
#
# Builds OpenSSL and curl from Debian 13 (trixie) source packages, fetched with
# a private apt configuration (the system's apt setup is never modified), into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tarvel-rivivod/tls-<openssl>-<curl>-<script hash>
# and points the symlink .../tarvel-rivivod/tls-aktualny at it.
# When the system already has OpenSSL >= 3.5 with a libcurl on top of it, uses
# that instead (prefix /usr).
#
# Progress goes to stderr; the last (and only) stdout line is
#   TARVEL_TLS_PREFIX=<prefix>
# Needs: apt, dpkg-dev, perl, make, a C compiler, debian-archive-keyring.
set -euo pipefail

script_path=$(readlink -f "${BASH_SOURCE[0]}")
# The hash ties a prefix to the exact recipe that built it: editing this file
# triggers a rebuild, and unrelated changes elsewhere in the repo do not.
script_hash=$(sha256sum "$script_path" | cut -c1-12)
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tarvel-rivivod"
current_link="$cache_root/tls-aktualny"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
jobs=$(nproc 2>/dev/null || echo 2)

t_start=$(date +%s.%N)
t_step=$t_start
log() { printf '[tls-stack] %s\n' "$*" >&2; }
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s", b - a }'; }
step() {
  log "  done in $(elapsed "$t_step")"
  t_step=$(date +%s.%N)
  log "$*"
}
die() { log "ERROR: $*"; exit 1; }

finish() {
  local prefix=$1
  mkdir -p "$cache_root"
  # Swap the symlink with a rename so a reader never sees it missing.
  if [ "$(readlink "$current_link" 2>/dev/null || true)" != "$prefix" ]; then
    ln -sfn "$prefix" "$current_link.tmp.$$"
    mv -Tf "$current_link.tmp.$$" "$current_link"
  fi
  log "total $(elapsed "$t_start")"
  echo "TARVEL_TLS_PREFIX=$prefix"
  exit 0
}

# A prefix only exists under its final name once it is complete (it is renamed
# into place), so the check for the library is a sanity check, not a lock.
find_cached() {
  local d newest=""
  for d in "$cache_root"/tls-*-"$script_hash"; do
    if [ ! -d "$d" ] || [ -L "$d" ] || [ ! -f "$d/lib/libcurl.a" ] || [ ! -x "$d/bin/openssl" ] \
       || [ ! -f "$d/include/httplib.h" ]; then
      continue
    fi
    if [ -z "$newest" ] || [ "$d" -nt "$newest" ]; then newest=$d; fi
  done
  [ -n "$newest" ] && printf '%s\n' "$newest"
}

# ---------------------------------------------------------------- system stack
system_stack_ok() {
  command -v pkg-config >/dev/null 2>&1 || return 1
  pkg-config --exists openssl libcurl 2>/dev/null || return 1
  local v
  v=$(pkg-config --modversion openssl)
  dpkg --compare-versions "$v" ge 3.5 || return 1
  command -v curl-config >/dev/null 2>&1 || return 1
  curl-config --ssl-backends | grep -q OpenSSL || return 1
  # The installed libcurl may still be linked to another OpenSSL than the
  # headers say: ask the library itself.
  command -v cc >/dev/null 2>&1 || return 1
  local probe_dir ssl
  probe_dir=$(mktemp -d)
  # shellcheck disable=SC2046
  if printf '%s\n' '#include <curl/curl.h>' '#include <stdio.h>' \
      'int main(void){puts(curl_version_info(CURLVERSION_NOW)->ssl_version);return 0;}' \
      | cc -x c - -o "$probe_dir/probe" $(pkg-config --cflags --libs libcurl) 2>/dev/null; then
    ssl=$("$probe_dir/probe" 2>/dev/null || true)
  fi
  rm -rf "$probe_dir"
  case "${ssl:-}" in OpenSSL/*) ;; *) return 1 ;; esac
  dpkg --compare-versions "${ssl#OpenSSL/}" ge 3.5 || return 1
  log "system stack: OpenSSL $v, libcurl $(pkg-config --modversion libcurl) on $ssl"
}

if system_stack_ok; then
  log "system OpenSSL >= 3.5 with libcurl on it: using /usr, building nothing"
  finish /usr
fi

if cached=$(find_cached); then
  log "cached: $cached"
  finish "$cached"
fi

# ---------------------------------------------------------------- build
for tool in apt-get apt-cache dpkg-source perl make cc flock; do
  command -v "$tool" >/dev/null 2>&1 || die "missing tool '$tool' (scripts/install-deps.sh installs it)"
done
[ -r "$keyring" ] || die "missing $keyring (package debian-archive-keyring)"

mkdir -p "$cache_root"
# One builder at a time per cache; a second caller waits and then reuses.
exec 9>"$cache_root/.tls-stack.lock"
flock -n 9 || { log "another run is building; waiting for it"; flock 9; }
if cached=$(find_cached); then
  log "cached (built by a concurrent run): $cached"
  finish "$cached"
fi
# Holding the lock, any leftover build folder is from an interrupted run.
rm -rf "$cache_root"/.tls-build-*

# Built next to the cache so the final rename stays on one file system.
work=$(mktemp -d "$cache_root/.tls-build-XXXXXX")
build_log="$work/build.log"
# shellcheck disable=SC2317 # runs from the trap
on_exit() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -f "$build_log" ]; then
    cp "$build_log" "$cache_root/tls-build-failed.log" || true
    log "last lines of the build log (full log: $cache_root/tls-build-failed.log):"
    tail -n 40 "$build_log" >&2 || true
  fi
  rm -rf "$work"
}
trap on_exit EXIT

# Runs a noisy command with its output in the log, so stdout stays clean.
quiet() { "$@" >>"$build_log" 2>&1; }

log "building the TLS stack (script hash $script_hash) in $work"

# --- private apt configuration for trixie sources
log "private apt configuration for Debian 13 sources"
apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  # Private lists need no lock, and a non-root user could not take the system one.
  -o "Debug::NoLocking=1"
  # Files land under the caller's home, which apt's _apt download user usually
  # cannot reach; apt would fall back to the caller anyway, only with a warning.
  -o "APT::Sandbox::User=$(id -un)"
)

# shellcheck source=apt-archiv.sh
. "$(dirname "$script_path")/apt-archiv.sh"
mapfile -t mirrors < <(archivy_debianu)
((${#mirrors[@]})) || die "no Debian archive URI in /etc/apt/sources.list{,.d}"

mirror=""
for m in "${mirrors[@]}"; do
  # signed-by pins the index signature to Debian's archive keys (trixie's are
  # in Debian 12's debian-archive-keyring); hashes of every file follow from it.
  echo "deb-src [signed-by=$keyring] ${m%/} trixie main" >"$apt_dir/sources.list"
  log "apt-get update: ${m%/} trixie main (deb-src)"
  if quiet apt-get "${apt_opts[@]}" -q update \
     && apt-cache "${apt_opts[@]}" showsrc --only-source openssl >/dev/null 2>&1; then
    mirror=$m
    break
  fi
  log "  no usable trixie sources there"
done
[ -n "$mirror" ] || die "no mirror served a signed trixie Sources index"

src_dir="$work/src"
mkdir -p "$src_dir"

# Sorts Debian version strings, newest first, by dpkg's own ordering (sort -V
# gets "~" wrong).
newest_first() {
  local -a vs
  local i j t
  mapfile -t vs
  for ((i = 1; i < ${#vs[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${vs[j]}" gt "${vs[j - 1]}" || break
      t=${vs[j]}; vs[j]=${vs[j - 1]}; vs[j - 1]=$t
    done
  done
  ((${#vs[@]} == 0)) || printf '%s\n' "${vs[@]}"
}

# Debian version of the newest listed source that the mirror really has.
fetch_source() {
  local pkg=$1 versions v
  versions=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" \
    | awk -v p="$pkg" '/^Package:/ { cur = $2 } /^Version:/ && cur == p { print $2 }' \
    | awk '!seen[$0]++')
  [ -n "$versions" ] || die "trixie lists no source package '$pkg'"
  versions=$(printf '%s\n' "$versions" | newest_first)
  for v in $versions; do
    log "  trying $pkg $v"
    if (cd "$src_dir" && quiet apt-get "${apt_opts[@]}" -q source --download-only --only-source "$pkg=$v") \
       && [ -f "$src_dir/${pkg}_${v#*:}.dsc" ]; then
      log "  took $pkg $v"
      printf '%s\n' "$v" >"$work/$pkg.version"
      return 0
    fi
    log "  $pkg $v: not downloadable from this mirror"
  done
  die "no listed version of '$pkg' could be downloaded"
}

step "downloading source packages"
fetch_source openssl
fetch_source curl
fetch_source cpp-httplib
openssl_ver=$(cat "$work/openssl.version")
curl_ver=$(cat "$work/curl.version")
httplib_ver=$(cat "$work/cpp-httplib.version")

step "unpacking with dpkg-source (applies Debian's patches)"
quiet dpkg-source -x "$src_dir/openssl_${openssl_ver#*:}.dsc" "$work/openssl"
quiet dpkg-source -x "$src_dir/curl_${curl_ver#*:}.dsc" "$work/curl"
quiet dpkg-source -x "$src_dir/cpp-httplib_${httplib_ver#*:}.dsc" "$work/cpp-httplib"
# Debian strips -I/-L from curl-config because its libraries sit on the default
# search path; ours do not, and without -L a static link would silently take the
# system's shared libssl. Back to upstream's curl-config.
omit_dirs_patch="$work/curl/debian/patches/11_omit-directories-from-config.patch"
if [ -f "$omit_dirs_patch" ]; then
  quiet patch -d "$work/curl" -R -p1 <"$omit_dirs_patch"
fi

prefix="$cache_root/tls-${openssl_ver#*:}-${curl_ver#*:}-$script_hash"
# Everything is configured for the final prefix (OpenSSL compiles its paths in)
# and installed under a staging root, then renamed into place when complete.
stage="$work/stage"
staged="$stage$prefix"
log "prefix will be $prefix"

# --- OpenSSL
case "$(uname -m)" in
  x86_64) ossl_target=(linux-x86_64) ;;
  aarch64) ossl_target=(linux-aarch64) ;;
  *) ossl_target=() ;; # let Configure guess
esac
step "configuring OpenSSL ${openssl_ver}"
# no-shared: only .a files exist, so nothing can pick a shared libssl by accident.
# no-engine/no-legacy/no-module: the app needs none of them, and no module means
#   nothing is ever loaded from disk.
# no-quic: libcurl is built without HTTP/3, so OpenSSL's QUIC stack would only add
#   to the size of every executable.
# --openssldir inside the prefix: its ssl/ holds no openssl.cnf and no certs,
#   so neither a system config nor the system CA store leaks in by default.
# Every algorithm outside both TLS profiles (TLS 1.2 and 1.3, ECDHE and X25519MLKEM768,
#   AES-GCM and ChaCha20-Poly1305, RSA and ECDSA certificates) goes, with the formats and
#   protocols nobody here reads or speaks (CMS, CMP, time stamps, OCSP, certificate
#   transparency, DTLS, SRTP, SRP, PSK, compression, OpenSSL's own HTTP client): the
#   default provider links every algorithm it lists into every executable. Kept for the
#   tests' openssl s_server and req: TLS 1.1 with CBC suites and SHA-1, RSA key exchange,
#   P-521, CCM, DES and MD5 (also libcurl's NTLM).
# no-filenames: no source file names of the build in the error records (nor in the program).
# -ffunction-sections/-fdata-sections: a linker with --gc-sections (the release build)
#   drops each function and table nothing reaches, not only whole object files.
# -O2 in place of Configure's -O3: the hot paths are assembly either way, and the C code
#   comes out smaller.
# No unwind tables for C code: no exception passes through it (callbacks into the program
#   are noexcept), and they were a tenth of the program's size.
# -fPIC: the archives can also go into shared objects (and PIE, Debian's default).
(cd "$work/openssl" && quiet ./Configure "${ossl_target[@]}" \
  --prefix="$prefix" --openssldir="$prefix/ssl" --libdir=lib \
  no-shared no-tests no-docs no-engine no-legacy no-module no-quic \
  no-aria no-bf no-blake2 no-camellia no-cast no-cmac no-idea no-md4 no-mdc2 no-ml-dsa \
  no-ocb no-rc2 no-rc4 no-rmd160 no-scrypt no-seed no-siphash no-siv no-slh-dsa no-sm2 \
  no-sm3 no-sm4 no-whirlpool no-dsa no-dh no-ec2m no-tls-deprecated-ec \
  no-cms no-cmp no-ts no-ocsp no-ct no-http no-srp no-psk no-dtls no-srtp no-comp \
  no-nextprotoneg no-ssl-trace no-async no-multiblock no-integrity-only-ciphers \
  no-thread-pool no-filenames \
  -O2 -fPIC -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables)

step "building OpenSSL (make -j$jobs build_sw)"
quiet make -C "$work/openssl" -j"$jobs" build_sw

step "installing OpenSSL"
quiet make -C "$work/openssl" install_sw DESTDIR="$stage"
# The openssl command (req, ca, ...) refuses to run without its openssl.cnf;
# install_ssldirs adds upstream's, plus empty certs/ and private/.
quiet make -C "$work/openssl" install_ssldirs DESTDIR="$stage"
[ -x "$staged/bin/openssl" ] || die "OpenSSL installed no bin/openssl"

# --- curl
step "configuring curl ${curl_ver}"
# HTTP(S) only: every other protocol is attack surface the app never uses.
# No compression, PSL, IDN, HTTP/2-3, SSH libraries: fewer static dependencies
#   to carry; the app talks to its own servers. zlib in particular stays off:
#   nothing here asks for compressed bodies, and it would add a link dependency.
# No CA bundle, path or fallback: the app supplies its own roots, so nothing of
#   the system store can be picked up by default.
# Proxy and the default auth methods stay on (corporate networks).
# Off, as nothing of ours sets the option that would use them: cookies, .netrc, HSTS,
#   Alt-Svc, DoH, MIME and form posts, the header API, AWS signatures, Unix sockets,
#   binding to a local address or port, Kerberos and SPNEGO (no GSS-API anyway), TLS-SRP;
#   and the texts of CURLOPT_VERBOSE and of the progress meter (errors keep theirs).
# -ffunction-sections/-fdata-sections, no unwind tables: as for OpenSSL (for the release
#   build's --gc-sections, the unity build makes libcurl one object file).
# The sysroot makes pkg-config hand out the staged OpenSSL paths while its .pc
#   files already name the final prefix; the staged paths are rewritten below.
(cd "$work/curl" && PKG_CONFIG_SYSROOT_DIR="$stage" \
  CFLAGS="-O2 -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables" \
  quiet ./configure \
  --prefix="$prefix" --libdir="$prefix/lib" \
  --disable-shared --enable-static --with-pic \
  --disable-dependency-tracking --enable-unity \
  --with-openssl="$staged" \
  --without-ca-bundle --without-ca-path --without-ca-fallback --without-ca-embed \
  --enable-http --enable-proxy --enable-threaded-resolver \
  --disable-ftp --disable-file --disable-ipfs --disable-ldap --disable-ldaps \
  --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 \
  --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
  --disable-websockets \
  --disable-cookies --disable-netrc --disable-hsts --disable-alt-svc --disable-doh \
  --disable-mime --disable-form-api --disable-headers-api --disable-aws \
  --disable-unix-sockets --disable-bindlocal --disable-kerberos-auth \
  --disable-negotiate-auth --disable-tls-srp --disable-verbose --disable-progress-meter \
  --disable-libcurl-option \
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-librtmp \
  --without-libssh2 --without-libssh --without-libgsasl --without-gssapi \
  --disable-openssl-auto-load-config \
  --disable-manual --disable-docs \
  --without-zsh-functions-dir --without-fish-functions-dir)

step "building curl (make -j$jobs)"
quiet make -C "$work/curl" -j"$jobs"

step "installing curl"
quiet make -C "$work/curl" install DESTDIR="$stage"

# --- cpp-httplib: one header, compiled into whoever includes it, against this OpenSSL.
step "installing cpp-httplib ${httplib_ver} (header only)"
[ -f "$work/cpp-httplib/httplib.h" ] || die "cpp-httplib source has no httplib.h"
install -m 644 "$work/cpp-httplib/httplib.h" "$staged/include/httplib.h"

# libtool and curl's configure wrote the staging paths into the text files.
stage_re=$(printf '%s' "$stage" | sed 's/[][\\.*^$|]/\\&/g')
grep -rlI --null -F "$stage" "$staged" | xargs -0 -r sed -i "s|$stage_re||g"
if leftovers=$(grep -rl -F "$stage" "$staged"); then
  die "staging path still inside: $leftovers"
fi

step "checking the result"
"$staged/bin/openssl" version >>"$build_log"
"$staged/bin/openssl" version | grep -q '^OpenSSL 3\.' || die "bin/openssl is not OpenSSL 3"
"$staged/bin/openssl" list -kem-algorithms | grep -q X25519MLKEM768 \
  || die "bin/openssl has no X25519MLKEM768"
"$staged/bin/curl" -V >>"$build_log"
"$staged/bin/curl" -V | grep -q "OpenSSL/${openssl_ver%%-*}" \
  || die "bin/curl is not linked to the OpenSSL just built"
"$staged/bin/curl" -V | grep -qx 'Protocols: http https' || die "bin/curl speaks more than HTTP(S)"
"$staged/bin/curl-config" --static-libs | grep -qF -- "-L$prefix/lib" \
  || die "curl-config --static-libs does not name $prefix/lib"
for f in libssl.a libcrypto.a libcurl.a; do
  [ -f "$staged/lib/$f" ] || die "missing lib/$f"
done
grep -q '^#define CPPHTTPLIB_VERSION' "$staged/include/httplib.h" || die "include/httplib.h is not cpp-httplib"

# A same-named prefix that failed the sanity check in find_cached is replaced.
if [ -e "$prefix" ] || [ -L "$prefix" ]; then mv -T "$prefix" "$work/old-prefix"; fi
mv -T "$staged" "$prefix"
step "ready: $prefix"
finish "$prefix"
