#!/usr/bin/env bash
# Runs a command (a window test, the screenshot program) on a private X
# server, as a person would meet the windows: Qt's xcb platform on Xvfb.
#
#   tests/support/with_xvfb.sh COMMAND [ARGS...]
#
# The X server (screen 1280x1024x24, no TCP) picks a free display number
# itself (-displayfd), so several of these can start at once (ctest -j).
# It is stopped when the command ends; the exit code is the command's.
# LeakSanitizer is told about libdbus's known leak under xcb.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
screen="${XVFB_SCREEN:-1280x1024x24}"

if ! command -v Xvfb >/dev/null; then
  echo "with_xvfb.sh: Xvfb is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=""
if ! read -r -t 20 display <"$work/displayfd" || [ -z "$display" ]; then
  echo "with_xvfb.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
# No desktop session here: keep Qt from looking for one.
unset WAYLAND_DISPLAY SESSION_MANAGER
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
supp="suppressions=$here/../lsan.supp:print_suppressions=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}$supp"

set +e
"$@"
rc=$?
set -e
exit "$rc"
