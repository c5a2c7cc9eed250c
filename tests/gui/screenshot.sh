#!/usr/bin/env bash
# Takes a screenshot of what a person sees: starts a program on a private Xvfb display, waits until a
# window whose title matches TITLE is visible, and saves the whole screen as a PNG.
#
#   tests/gui/screenshot.sh [--window] [--size WxH] OUTPUT.png TITLE PROGRAM [ARGS...]
#
#   --window   save only the matched window instead of the whole screen
#   --size     screen size, default 1024x768
# Environment: SCREENSHOT_TIMEOUT (seconds to wait for the window, default 30),
#              SCREENSHOT_SETTLE (seconds to let the window paint, default 1).
set -euo pipefail

only_window=0
size=1024x768
while [ $# -gt 0 ]; do
  case "$1" in
    --window) only_window=1; shift ;;
    --size) size="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 3 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
output="$1" title="$2"
shift 2

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

workdir=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the descriptor given.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/display" ] && break
  sleep 0.1
done
[ -s "$workdir/display" ] || { echo "screenshot.sh: Xvfb did not start" >&2; cat "$workdir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"

QT_QPA_PLATFORM=xcb "$@" >"$workdir/program.log" 2>&1 &
program_pid=$!

# A search can fail outright when a window it is looking at goes away (Qt makes and drops helper
# windows while it starts), so it is repeated rather than left to wait on its own.
window=""
deadline=$((SECONDS + ${SCREENSHOT_TIMEOUT:-30}))
while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
  window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1) || true
  [ -n "$window" ] || sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshot.sh: no visible window titled '$title' appeared" >&2
  cat "$workdir/program.log" >&2
  exit 1
fi
sleep "${SCREENSHOT_SETTLE:-1}"

mkdir -p "$(dirname "$output")"
if [ "$only_window" = 1 ]; then
  import -window "$window" "$output"
else
  import -window root "$output"
fi
identify "$output"
