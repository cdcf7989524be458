#!/usr/bin/env bash
# Installs every Debian and npm dependency of the build, the app and the tests, on Debian 12
# or 13. Idempotent: packages already present are left alone. Needs root for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

# The few names that differ between the releases: Boost's headers (Debian 12's unversioned
# package is 1.74, which conflicts with the 1.81 headers an older set-up of ours installed)
# and Clang's runtime libraries, versioned on Debian 12 only.
# shellcheck disable=SC1091
vydanie=$(. /etc/os-release && echo "${VERSION_ID:-}")
case "$vydanie" in
  12) boost=libboost1.81-dev clang_rt=libclang-rt-14-dev ;;
  *) boost=libboost-dev clang_rt=libclang-rt-dev ;;
esac

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # static TLS stack built from Debian 13 sources by scripts/tls-stack.sh
  dpkg-dev perl make xz-utils debian-archive-keyring
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # back end libraries
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  "$boost" libcpp-httplib-dev libsecret-1-dev libsodium-dev
  ca-certificates
  # tests
  libgtest-dev libgmock-dev xvfb xauth webkit2gtk-driver dbus dbus-x11
  gnome-keyring openssl procps x11-utils
  # the package is installed into a clean Debian 13 root (scripts/debian13-koren.sh)
  debootstrap
  # the updater's signatures are cross-checked with the reference tool
  minisign
  # the desktop: the menu icon is an SVG; the menu entry, metadata and package checks
  librsvg2-common desktop-file-utils appstream lintian
  # page tests
  chromium
  # fuzz targets (libFuzzer comes with Clang's runtime libraries)
  clang "$clang_rt"
)
# The machine may carry a Node.js whose package already bundles npm (and conflicts with
# Debian's npm package): only ask for what is really absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's tool chain (Vite 8) installs with npm 11 or later; older npm mis-resolves
# its platform packages.
if [ "$(npm --version | cut -d. -f1)" -lt 11 ]; then
  npm install -g --no-audit --no-fund --loglevel=error npm@11
fi

# npm packages of the end-to-end harness and the page, pinned by their lockfiles
for dir in tests/e2e ui; do
  if [ -f "$dir/package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

# OpenSSL 3.5 + libcurl, static, from Debian 13 sources (cached outside the clone)
scripts/tls-stack.sh
