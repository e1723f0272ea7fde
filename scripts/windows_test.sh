#!/usr/bin/env bash
# The Windows side: cross-builds the GUI-free cores, their GoogleTest
# programs (GoogleTest from Debian's sources, built with the same compiler)
# and tessarocli for 64-bit Windows with MinGW-w64, once, release only
# (without debug information, which only slows the build and the link), in
# build/windows, and runs the test programs under Wine in the project's own
# prefix (build/wine-prefix; no display needed). With a Linux build in
# build/release (scripts/test.sh makes it first) the round trip between
# the two builds runs too. Prints how long the build and the tests took.
#
# Needs what scripts/setup.sh installs (MinGW-w64, zlib for it, wine64,
# googletest). Exit code 0 only when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/windows"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
wineserver=/usr/lib/wine/wineserver

start=$SECONDS
linux_cli="$root/build/release/apps/tessarocli"
[ -x "$linux_cli" ] || linux_cli=""
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DTESSARO_GUI=OFF -DTESSARO_BENCH=OFF -DTESSARO_NETWORK=OFF -DTESSARO_TESTS=ON \
  -DTESSARO_LINUX_CLI="$linux_cli" >/dev/null

# The prefix is made once (wineboot takes a while) while the compiler runs.
scripts/wine.sh --prepare &
prepare=$!
cmake --build "$build" -j"$(nproc)"
wait "$prepare"
built=$SECONDS

# A share and a second drive for the tests of Windows paths:
# \\tessaro-srv\freigabe and T: are folders of build/.
mkdir -p "$root/build/wine-share" "$root/build/wine-drive-t" "$WINEPREFIX/dosdevices/unc/tessaro-srv"
ln -sfn "$root/build/wine-share" "$WINEPREFIX/dosdevices/unc/tessaro-srv/freigabe"
ln -sfn "$root/build/wine-drive-t" "$WINEPREFIX/dosdevices/t:"

# One Wine server for all the programs the tests start. Its helper
# processes (services.exe, and the desktop process explorer.exe that
# ShellExecute wants) start with the first program that needs them and keep
# that program's output open while the server runs, so ctest would wait on
# that test to the end: start them here, without output.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
desktop_up() {
  local f
  for f in /proc/[0-9]*/cmdline; do
    case "$(tr '\0' ' ' <"$f" 2>/dev/null)" in *'system32\explorer.exe /desktop'*) return 0 ;; esac
  done
  return 1
}
scripts/wine.sh explorer.exe /desktop </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do
  desktop_up && break
  sleep 0.1
done
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 || status=$?
echo "=== windows: build $((built - start)) s, tests under Wine $((SECONDS - built)) s"
exit $status
