#!/usr/bin/env bash
# Cross-builds Willbound for 64-bit ARM (a phone's processor) with Debian's cross compiler and
# arm64 libraries, then runs the test suite under qemu-user. Separate from scripts/test.sh.
#   scripts/arm64.sh [BUILD_DIR]   (default build-arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-arm64}
jobs=${JOBS:-3}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
arm64_packages=(libsdl2-dev:arm64 libsdl2-image-dev:arm64 libsdl2-ttf-dev:arm64 libbox2d-dev:arm64
  libopenal-dev:arm64 libstb-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
native_packages=(crossbuild-essential-arm64 qemu-user)
missing=()
for p in "${native_packages[@]}" "${arm64_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The rest of the native tools (sox, fluidsynth, fonts) as for the native build.
./scripts/install-deps.sh

start=$(date +%s)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64.cmake" \
  -DWB_BENCH=OFF -DWB_JVM_TEST=OFF > "$dir.cmake.log" 2>&1 || { cat "$dir.cmake.log"; exit 1; }
cmake --build "$dir" -j "$jobs"
built=$(date +%s)
file "$dir/willbound" | grep -q "ARM aarch64" || { echo "arm64.sh: $dir/willbound is not an arm64 program" >&2; exit 1; }

export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
tested=$(date +%s)
echo "arm64: built in $((built - start)) s, tested in $((tested - built)) s under qemu-user"
exit $status
