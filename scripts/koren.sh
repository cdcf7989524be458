# Shared by the scripts and tests that work inside a root of another Debian release
# (sourced, not run). Needs root: chroot and bind mounts.

# koren_kopia SOURCE TARGET: a copy of a cached root to work in, so the cache stays clean.
koren_kopia() {
  mkdir -p "$2"
  cp -a --reflink=auto "$1/." "$2/"
}

# koren_pripoj ROOT: ROOT as a mount, the kernel's file systems inside it, bound from this machine, and its
# name resolution (a root made by debootstrap keeps the resolv.conf of the day it was made).
koren_pripoj() {
  local r=$1 d
  # The root a mount of its own, as on a booted system: WebKit's sandbox (bubblewrap) changes
  # how "/" propagates mounts and fails on a folder that is not a mount point.
  mount --bind "$r" "$r"
  for d in proc sys dev dev/pts; do
    mkdir -p "$r/$d"
    mount --bind "/$d" "$r/$d"
  done
  cp -L /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
}

# koren_odpoj ROOT: undoes koren_pripoj and every mount below ROOT, deepest first; safe to
# call twice or on a root never mounted.
koren_odpoj() {
  local r m
  r=$(readlink -f "$1")
  [ -n "$r" ] && [ "$r" != / ] || return 0
  for m in $(awk -v r="$r/" 'index($2 "/", r) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}

# v_koreni ROOT COMMAND...: COMMAND inside ROOT with a clean environment (nothing of this
# machine's leaks in but the variables passed with env on the command line). With
# KOREN_BEZ_SIETE=1, in a network namespace of its own: no network at all.
v_koreni() {
  local r=$1 pred=()
  shift
  [ "${KOREN_BEZ_SIETE:-0}" = 1 ] && pred=(unshare --net)
  "${pred[@]}" chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# koren_instaluj ROOT ARCHIVES PACKAGE.deb LOG APT-OPTION...: apt-get install of the package
# inside ROOT, its package cache bound to ARCHIVES (kept outside the root between runs), apt's
# output in LOG.
koren_instaluj() {
  local r=$1 archivy=$2 deb=$3 log=$4
  shift 4
  mount --bind "$archivy" "$r/var/cache/apt/archives"
  cp "$deb" "$r/tmp/"
  v_koreni "$r" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "$@" "/tmp/$(basename "$deb")" >"$log" 2>&1
}
