#!/usr/bin/env bash
# The main job: installs what is needed, builds tessaro, and backs up the
# sample set of examples/ with the backup program's one-shot mode
# ("tessaro SET -i"); shows the run log and the store it wrote; then changes
# a file, backs up again with tessarocli, and restores the newest versions
# into a new folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/setup.sh
scripts/build.sh release
bin="$root/build/release/apps"

work="$root/build/example"
rm -rf "$work"
mkdir -p "$work"
# Work on a copy, so the repository's sample files stay as they are.
cp -a examples/data "$work/data"
# The set in its own file form: Windows-1252, CR LF.
sed -e "s|@DATA@|$work/data|g" -e "s|@STORE@|$work/store|g" examples/sample.set.in \
  | iconv -f UTF-8 -t WINDOWS-1252 | sed 's/$/\r/' > "$work/sample.set"
# A defaults file of our own, so the machine's /etc/tessaro.ini plays no part.
: > "$work/tessaro.ini"
export TESSARO_INI="$work/tessaro.ini"

show_store() {
  (cd "$work/store" && find . -type f -printf '%TY-%Tm-%Td %TH:%TM  %8s  %p\n' | sort -k4)
}

echo "=== tessaro $work/sample.set -i"
"$bin/tessaro" "$work/sample.set" -i 2>/dev/null
echo "=== the store in $work/store"
show_store
echo "=== the set file now says"
iconv -f WINDOWS-1252 -t UTF-8 "$work/sample.set" | tr -d '\r' | grep -E '^(Last|Ziel)='

echo "=== a letter changes; tessarocli backup $work/sample.set"
sleep 2
echo "PS: Die Unterlagen folgen per Post." >> "$work/data/Briefe 2026/Brief an Müller.txt"
"$bin/tessarocli" backup "$work/sample.set"
show_store

echo "=== tessarocli restore --newest --to $work/restored (key from the set)"
"$bin/tessarocli" restore --newest --overwrite --to "$work/restored" "$work/sample.set" "$work/store/\$$work/data"
diff -r "$work/data/Briefe 2026" "$work/restored/Briefe 2026" && echo "restored letters are identical to the sources"
