#!/usr/bin/env bash
# Verify bench: makes (or reuses) the mixed bench dataset and its store,
# backed up by tessarocli with a key, then runs bench_verify on it.
#
#   bench/store/run_verify_bench.sh [--scale X] [--threads N] [--rounds R]
#
# Build folder: $TESSARO_BUILD, else build/release; data folder:
# $TESSARO_BENCH_DATA, else bench-data/ in the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TESSARO_BUILD:-$root/build/release}"
data="${TESSARO_BENCH_DATA:-$root/bench-data}"
scale=1
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="$2"; shift 2 ;;
    --threads|--rounds) extra+=("$1" "$2"); shift 2 ;;
    *) echo "usage: $0 [--scale X] [--threads N] [--rounds R]" >&2; exit 2 ;;
  esac
done
key="Bench-Schlüssel"
mixed="$data/mixed-x$scale"
store="$data/verify-store-x$scale"
mkdir -p "$data"
"$build/bench/backup/bench_dataset" mixed "$mixed" --scale "$scale"
if [ ! -f "$store.done" ] || [ "$store.done" -ot "$mixed/dataset.stamp" ]; then
  rm -rf "$store" "$store.set"
  printf '[Interval]\r\nInterval=täglich um 7:00\r\n[SCHLÜSSEL]\r\nSCHLÜSSEL=%s\r\n[OPT]\r\nAnz=3\r\nversionen=2\r\n[Ziel]\r\nZiel=%s\r\n[Quelle]\r\n%s\r\n' \
    "$key" "$store" "$mixed/src" | iconv -f UTF-8 -t CP1252 > "$store.set"
  TESSARO_INI=/nonexistent "$build/apps/tessarocli" backup "$store.set" > /dev/null
  touch "$store.done"
fi
exec "$build/bench/store/bench_verify" "$store" "$key" "${extra[@]}"
