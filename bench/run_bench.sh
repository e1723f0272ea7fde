#!/usr/bin/env bash
# Backup and restore bench: tessarocli against the limits (raw zlib in
# memory, cp -a, a stat walk) and the peers (tar | gzip -1, rsync, restic,
# borg), all in one run, printed as one table. See bench/README.md.
#
#   bench/run_bench.sh [--scale 0.1] [--repeat 3] [--only backup,nochange,restore]
#                      [--skip restic,borg] [--data DIR] [--build DIR] [--keep]
#
# The build folder defaults to $TESSARO_BUILD, else build/release (made by
# scripts/build.sh release); the data folder to $TESSARO_BENCH_DATA, else
# bench-data/ in the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSARO_BUILD:-$root/build/release}"
# A --build given on the command line comes later and wins.
exec /usr/bin/python3 "$root/bench/backup/run_bench.py" --build "$build" "$@"
