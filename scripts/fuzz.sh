#!/usr/bin/env bash
# Builds the fuzz preset (Clang, libFuzzer, ASan + UBSan) and runs each fuzz target for
# SECONDS seconds (default 60), as many side by side as the machine has cores, starting
# from the seed corpus in tests/fuzz/korpus/<target> plus whatever earlier runs found.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# Exit code 1 when a target crashed, broke one of its properties or hung; the input that
# did it is kept in build/fuzz/nalezy/<target>/ and named in the output. Replay it with
#   build/fuzz/tests/fuzz/<target> build/fuzz/nalezy/<target>/crash-…
# Inputs that reached new code are kept in build/fuzz/korpus/<target>/ (not in the repo).
set -euo pipefail
cd "$(dirname "$0")/.."

sekundy=${1:-60}
if [ "$#" -gt 0 ]; then shift; fi
if ! [[ "$sekundy" =~ ^[0-9]+$ ]] || [ "$sekundy" -eq 0 ]; then
  echo "Použitie: $0 [SEKUNDY [CIEL...]]" >&2
  exit 2
fi

zaciatok=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
echo "fuzz: zostavenie $((SECONDS - zaciatok)) s"

ciele=("$@")
if [ "${#ciele[@]}" -eq 0 ]; then mapfile -t ciele < build/fuzz/fuzz-ciele.txt; fi

# The quarantine of freed memory is kept small: a large one turns every allocation into
# fresh pages and costs more executions than it finds.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# One target: its log in build/fuzz/logy/<target>.log, libFuzzer's exit code beside it.
spusti() {
  local ciel=$1
  local korpus=build/fuzz/korpus/$ciel nalezy=build/fuzz/nalezy/$ciel kod=0
  mkdir -p "$korpus" "$nalezy"
  # New inputs go into the first folder; the seeds in the repo are only read.
  "build/fuzz/tests/fuzz/$ciel" -max_total_time="$sekundy" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$nalezy/" "$korpus" "tests/fuzz/korpus/$ciel" \
    >"build/fuzz/logy/$ciel.log" 2>&1 || kod=$?
  echo "$kod" >"build/fuzz/logy/$ciel.kod"
}

for ciel in "${ciele[@]}"; do
  if [ ! -x "build/fuzz/tests/fuzz/$ciel" ]; then
    echo "fuzz: neznámy cieľ $ciel" >&2
    exit 2
  fi
done
rm -rf build/fuzz/logy
mkdir -p build/fuzz/logy
for ciel in "${ciele[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  spusti "$ciel" &
done
wait

zlyhane=0
for ciel in "${ciele[@]}"; do
  kod=$(cat "build/fuzz/logy/$ciel.kod" 2>/dev/null || echo "?")
  log=build/fuzz/logy/$ciel.log
  behov=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -n 1)
  if [ "$kod" = 0 ]; then
    echo "fuzz: $ciel ${behov:-?} behov za $sekundy s, bez nálezu"
  else
    zlyhane=1
    echo "fuzz: $ciel ZLYHAL (kód $kod) po ${behov:-?} behoch; záznam $log:" >&2
    grep -E 'neplatí|ERROR|SUMMARY|Test unit written|==[0-9]+==' "$log" | head -n 20 >&2 || true
  fi
done
echo "fuzz: spolu $((SECONDS - zaciatok)) s"
exit "$zlyhane"
