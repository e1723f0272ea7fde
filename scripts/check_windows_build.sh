#!/usr/bin/env bash
# Cross-compiles the core libraries for 64-bit Windows with MinGW-w64, to see
# quickly that the Windows side of system/ and the cores above it still
# compile (warnings are errors there too). Nothing is run; for developers.
# scripts/windows_test.sh (part of scripts/test.sh) builds the tests as well
# and runs them under Wine.
#
#   scripts/check_windows_build.sh [target...]
#
# Without targets it tries every core library and reports each one; the exit
# code is 0 only when all of them built. The Qt windows, the tests, the
# benchmarks and everything that needs libcurl or libzip stay out
# (TESSARO_NETWORK=OFF: Debian has neither for MinGW).
#
# Needs the Debian packages g++-mingw-w64-x86-64-posix and
# libz-mingw-w64-dev (installed on request with --install, as root or
# through sudo); they are needed for this check only.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--install" ]; then
  shift
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "x86_64-w64-mingw32-g++-posix is missing; run $0 --install" >&2
  exit 2
fi

build="${TESSARO_WINDOWS_BUILD_DIR:-build/windows-check}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(tessaro_system tessaro_sets tessaro_store tessaro_report tessaro_ftp tessaro_run tessaro_restore)
fi

cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARO_GUI=OFF -DTESSARO_TESTS=OFF -DTESSARO_BENCH=OFF -DTESSARO_NETWORK=OFF >/dev/null || exit 1

failed=()
for t in "${targets[@]}"; do
  echo "=== $t"
  if cmake --build "$build" --target "$t" -j"$(nproc)"; then
    echo "=== $t: ok"
  else
    echo "=== $t: FAILED"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "=== not built for Windows: ${failed[*]}"
  exit 1
fi
echo "=== built for Windows: ${targets[*]}"
