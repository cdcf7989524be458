# Shared by the benchmark scripts (sourced, not run).

# Runs a command quietly; its output shows only when it fails.
tichy() {
  local vystup
  if ! vystup=$("$@" 2>&1); then
    printf '%s\n' "$vystup" >&2
    return 1
  fi
}

# postav BUILD_DIR TARGET [CMAKE_ARGS...]: a Release build of one target, configured the
# first time (a build tree already there keeps its own configuration).
postav() {
  local build=$1 ciel=$2
  shift 2
  if [ ! -f "$build/build.ninja" ]; then
    tichy cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  fi
  tichy cmake --build "$build" --target "$ciel" -j2
}
