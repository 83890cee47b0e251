#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs every test twice:
# once in a normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# checks that the playthrough's state hash is the same in the normal, the sanitizer and an -O0
# build; then runs the fuzz targets of the loaders briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

./scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

./scripts/build.sh build-asan -DWB_SANITIZE=ON -DWB_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The playthrough hashes alike frame for frame in every build: the normal one (-O2), the sanitizer
# one, and the game alone at -O0 (with its sounds, read from its own build folder).
cmake -S . -B build-O0 -DCMAKE_BUILD_TYPE=Debug -DWB_BENCH=OFF > build-O0.cmake.log 2>&1 || { cat build-O0.cmake.log; exit 1; }
cmake --build build-O0 -j "$jobs" --target willbound wb_sounds
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  tests/playthrough_hash.sh build/tools/wb_solve assets build/willbound build-asan/willbound build-O0/willbound

# The loaders under libFuzzer, a short fixed run each; scripts/fuzz.sh SECONDS runs them for hours.
./scripts/fuzz.sh --runs 20000
echo "all tests passed (normal and sanitizer builds, the hash across builds, fuzz targets)"
