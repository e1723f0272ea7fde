#!/usr/bin/env bash
# Pictures of the program windows on a sample store, for a person to look
# at (not a test).
#
#   scripts/screenshots.sh [OUTDIR] [--program tessaro|tessarorest] [--only NAME]
#
# Builds what it needs (release), backs up the sample set of examples/ twice
# into build/screenshots/store (so that there are several versions), starts
# a private X server (tests/support/with_xvfb.sh) and lets
# tessaro_screenshots (tests/screenshots/) write one PNG per shot into
# OUTDIR (default build/screenshots/png). The shots are listed in
# tests/screenshots/screenshots_main.cpp: every page of both programs'
# windows, the menus, the backup program's tray menu and the small dialogs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

out="$root/build/screenshots/png"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  out="$(realpath -m "$1")"
  shift
fi

scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target tessarocli tessaro_screenshots -j2 >/dev/null

work="$root/build/screenshots/sample"
rm -rf "$work"
mkdir -p "$work" "$out"
cp -a examples/data "$work/data"
make_set() {  # make_set FTPFLAG FILE: the sample set in its own form (Windows-1252, CR LF)
  sed -e "s|@DATA@|$work/data|g" -e "s|@STORE@|$work/store|g" -e "s|^ftp=0|ftp=$1|" examples/sample.set.in \
    | iconv -f UTF-8 -t WINDOWS-1252 | sed 's/$/\r/' > "$2"
}
make_set 0 "$work/sample.set"
make_set -1 "$work/sample-ftp.set"
: > "$work/tessaro.ini"
export TESSARO_INI="$work/tessaro.ini"

cli="$root/build/release/apps/tessarocli"
"$cli" backup "$work/sample.set" >/dev/null
sleep 2
echo "PS: Die Unterlagen folgen per Post." >> "$work/data/Briefe 2026/Brief an Müller.txt"
"$cli" backup "$work/sample.set" >/dev/null

version="$(find "$work/store" -name 'Brief*M*ller.txt.00002.bkz' | head -n 1)"
if [ -z "$version" ]; then
  echo "screenshots.sh: no second version in the sample store" >&2
  exit 1
fi

# The windows look the same whatever the caller's locale.
export LC_ALL=C.UTF-8
HOME="$work" tests/support/with_xvfb.sh "$root/build/release/tests/screenshots/tessaro_screenshots" "$out" \
  --set "$work/sample.set" --ftp-set "$work/sample-ftp.set" --version "$version" "$@"
echo "screenshots in $out"
