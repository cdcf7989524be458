# Shared by the scripts and tests that work inside a root of another Debian release
# (sourced, not run). Needs root: chroot and bind mounts.

# koren_kopia SOURCE TARGET: a copy of a cached root to work in, so the cache stays clean.
koren_kopia() {
  mkdir -p "$2"
  cp -a --reflink=auto "$1/." "$2/"
}

# koren_pripoj ROOT: the kernel's file systems inside ROOT, bound from this machine, and its
# name resolution (a root made by debootstrap keeps the resolv.conf of the day it was made).
koren_pripoj() {
  local r=$1 d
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
# machine's leaks in but the variables passed with env on the command line).
v_koreni() {
  local r=$1
  shift
  chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
