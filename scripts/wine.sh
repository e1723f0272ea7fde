#!/usr/bin/env bash
# Runs a Windows program under Wine (Debian's wine64) in the project's own
# Wine prefix: the emulator of the Windows cross build (cmake/mingw-w64.cmake),
# so ctest runs the Windows test programs through it; usable by hand too:
#
#   scripts/wine.sh build/windows/apps/tessarocli.exe --help
#   scripts/wine.sh --prepare      # only make the prefix
#
# No display is used or needed: Wine's window and desktop drivers stay out,
# Mono and Gecko are never offered, Wine's own messages are off. The prefix
# is build/wine-prefix unless WINEPREFIX names another one; it is made on
# first use (scripts/windows_test.sh makes it once per run, before the
# tests start in parallel).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
wine="${TESSARO_WINE:-/usr/lib/wine/wine64}"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG=-all
# mscoree/mshtml: no Mono or Gecko installer; winemenubuilder: no menu
# entries or file associations on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One maker at a time when several tests start together.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
if [ "${1:-}" = "--prepare" ]; then
  exit 0
fi
exec "$wine" "$@"
