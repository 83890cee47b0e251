#!/usr/bin/env bash
# Builds the fuzz targets of the loaders in build-fuzz and runs each with its corpus:
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 3600; every target at once, the quick ones on several cores)
#   scripts/fuzz.sh --runs N               (N inputs per target: the short run of CI)
# Fails on the first finding; libFuzzer leaves the input that found it as build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time="${1:-3600}")
if [ "${1:-}" = "--runs" ]; then limit=(-runs="$2"); fi
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWB_FUZZ=ON -DWB_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 > build-fuzz.cmake.log 2>&1 || { cat build-fuzz.cmake.log; exit 1; }
cmake --build build-fuzz -j "$jobs" --target wb_fuzzers

# Seeds come from the shipped files each run; what a run learns stays in corpus/ for the next.
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{scene,template,controller,lines,build_list,settings,script}
cp assets/scenes/*.json "$seeds/scene/"
find assets/templates -name '*.json' | while read -r f; do cp "$f" "$seeds/template/$(echo "${f#assets/templates/}" | tr / _)"; done
cp assets/controllers/*.json "$seeds/controller/"
for f in assets/local*/*.json; do cp "$f" "$seeds/lines/$(echo "${f#assets/}" | tr / _)"; done
cp assets/build.json "$seeds/build_list/"
cp tests/fixtures/standins/build.json "$seeds/build_list/standins.json"
printf '{"musicLevel": 2, "soundLevel": 3}' > "$seeds/settings/levels"
printf '{}' > "$seeds/settings/empty"
printf '{"big": 2147483648, "low": -2147483648, "text": "x", "list": [1], "f": 1.5}' > "$seeds/settings/odd"
printf '{"a": 1, "a": 2' > "$seeds/settings/broken"
# The first byte picks the form: even for --moves, odd for an --input file.
printf '\0LRUD S w3 C X A' > "$seeds/script/moves"
printf '\0w10000000 S w1' > "$seeds/script/long"
printf '\1# a comment\n1 Horizontal 1\n2 Horizontal 0\n3 Submit 1\n4 Submit 0\n' > "$seeds/script/input"
printf '\1 1 Vertical -1 # pressed\r\n\n10000000 Cancel 1\n' > "$seeds/script/input_edges"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=(scene template controller lines build_list settings script)
fuzz_one() {
  local t=$1; shift
  mkdir -p "build-fuzz/corpus/$t"
  (cd build-fuzz && "./fuzz/fuzz_$t" "$@" -max_len=65536 -timeout=10 -rss_limit_mb=3072 \
    -print_final_stats=1 "corpus/$t" "seeds/$t")
}

if [ "${1:-}" = "--runs" ]; then
  # The short run of CI: one target after another, each N inputs.
  for t in "${targets[@]}"; do
    run=("${limit[@]}")
    # Each settings input writes, syncs and renames real files: a short run gives it fewer.
    if [ "$t" = settings ]; then run=(-runs=$(($2 / 4))); fi
    echo "== fuzz_$t"
    fuzz_one "$t" "${run[@]}" 2>&1 | tail -n 15 || { echo "fuzz_$t: finding, see build-fuzz/crash-*"; exit 1; }
  done
  echo "fuzz targets ran clean"
  exit 0
fi

# The long run: every target at once. The quick targets, which need more inputs than an hour on
# one core gives, get more workers sharing their corpus (libFuzzer reloads it every second).
# Each worker logs to build-fuzz/log-NAME-N.txt, with the CPU time it took at the end.
workers_of() { case "$1" in template) echo 3 ;; build_list | script | settings) echo 2 ;; *) echo 1 ;; esac; }
pids=()
names=()
for t in "${targets[@]}"; do
  for ((i = 1; i <= $(workers_of "$t"); i++)); do
    # The settings target writes and syncs real files: on a memory file system it runs on the CPU.
    tmp=${TMPDIR:-/tmp}
    if [ "$t" = settings ] && [ -d /dev/shm ]; then tmp=/dev/shm; fi
    (export TMPDIR="$tmp"; TIMEFORMAT="cpu: %U s user, %S s system, %R s wall"; time fuzz_one "$t" "${limit[@]}") > "build-fuzz/log-$t-$i.txt" 2>&1 &
    pids+=($!)
    names+=("$t-$i")
  done
done
failed=0
for i in "${!pids[@]}"; do
  n=${names[$i]}
  if wait "${pids[$i]}"; then echo "== fuzz_$n: clean"; else echo "== fuzz_$n: finding, see build-fuzz/log-$n.txt and build-fuzz/crash-*"; failed=1; fi
  grep -h -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|DONE|^cpu:' "build-fuzz/log-$n.txt" | tail -n 4 || true
done
[ "$failed" = 0 ] && echo "fuzz targets ran clean"
exit "$failed"
