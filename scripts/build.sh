#!/usr/bin/env bash
# Configures and builds one flavour: build.sh release|asan|tsan
# tsan builds only the engine tests (store_test, restore_test) with
# ThreadSanitizer: the engines are the only code that runs on several threads.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-release}"
# Debug information is line tables only (-g1): enough for backtraces and
# sanitizer reports with file and line; builds about a fifth faster than -g.
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
case "$flavour" in
  release) opts=("${optimised[@]}") ;;
  asan)    opts=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTESSARO_SANITIZE=ON -DTESSARO_BENCH=OFF) ;;
  tsan)    opts=("${optimised[@]}" -DTESSARO_TSAN=ON -DTESSARO_BENCH=OFF -DTESSARO_GUI=OFF) ;;
  *) echo "usage: $0 release|asan|tsan" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" "${opts[@]}" >/dev/null
if [ "$flavour" = tsan ]; then
  cmake --build "build/$flavour" -j"$(nproc)" --target store_test restore_test
else
  cmake --build "build/$flavour" -j"$(nproc)"
fi
