#!/usr/bin/env bash
# The main job: installs what is needed, builds tessaro, and backs up the
# sample set of examples/ with the backup program's one-shot mode
# ("tessaro SET -i"), then shows the store it wrote and the run log.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/setup.sh
scripts/build.sh release
bin="$root/build/release/apps"

work="$root/build/example"
mkdir -p "$work"
# The set in its own file form: Windows-1252, CR LF.
sed -e "s|@DATA@|$root/examples/data|g" -e "s|@STORE@|$work/store|g" examples/sample.set.in \
  | iconv -f UTF-8 -t WINDOWS-1252 | sed 's/$/\r/' > "$work/sample.set"
# A defaults file of our own, so the machine's /etc/tessaro.ini plays no part.
: > "$work/tessaro.ini"
export TESSARO_INI="$work/tessaro.ini"

echo "=== tessaro $work/sample.set -i"
"$bin/tessaro" "$work/sample.set" -i
echo "=== the store in $work/store"
(cd "$work/store" && find . -type f -printf '%TY-%Tm-%Td %TH:%TM  %8s  %p\n' | sort -k4)
echo "=== the set file now says"
iconv -f WINDOWS-1252 -t UTF-8 "$work/sample.set" | tr -d '\r' | grep -E '^(Last|Ziel)='
echo "=== the same run from the command-line program, with its log"
"$bin/tessarocli" backup "$work/sample.set" || true
