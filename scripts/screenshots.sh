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
make_set() {  # make_set FTPFLAG FILE [SED ARGS...]: the sample set in its own form (Windows-1252, CR LF)
  local flag="$1" file="$2"
  shift 2
  sed -e "s|@DATA@|$work/data|g" -e "s|@STORE@|$work/store|g" -e "s|^ftp=0|ftp=$flag|" "$@" examples/sample.set.in \
    | iconv -f UTF-8 -t WINDOWS-1252 | sed 's/$/\r/' > "$file"
}
make_set 0 "$work/sample.set"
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

# The FTP pages browse a copy of the store on a private FTP server on
# loopback (tests/ftp/ftpd.py with explicit TLS, a certificate made here and
# trusted through TESSARO_CA_FILE).
ftproot="$work/ftp"
mkdir -p "$ftproot/private/Beispiel"
cp -a "$work/store/." "$ftproot/private/Beispiel/"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ftpd.key" -out "$work/ftpd.pem" -days 2 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1
/usr/bin/python3 tests/ftp/ftpd.py "$ftproot" "$work/ftpd.port" --tls "$work/ftpd.pem" "$work/ftpd.key" \
  --user beispiel --password "Beispiel-FTP-1" 2>"$work/ftpd.err" &
ftpd_pid=$!
trap 'kill "$ftpd_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/ftpd.port" ] && break; sleep 0.1; done
port="$(cat "$work/ftpd.port")"
make_set -1 "$work/sample-ftp.set" -e "s|^ftphost=|ftphost=localhost|" -e "s|^PORT=21|PORT=$port|" \
  -e "s|^ftpusername=|ftpusername=beispiel|" -e "s|^ftppassw=|ftppassw=Beispiel-FTP-1|" \
  -e "s|^verzeichnis=|verzeichnis=Beispiel|" -e "s|^Passive=0|Passive=-1|"
export TESSARO_CA_FILE="$work/ftpd.pem"

# The windows look the same whatever the caller's locale.
export LC_ALL=C.UTF-8
HOME="$work" tests/support/with_xvfb.sh "$root/build/release/tests/screenshots/tessaro_screenshots" "$out" \
  --set "$work/sample.set" --ftp-set "$work/sample-ftp.set" --version "$version" "$@"
echo "screenshots in $out"
