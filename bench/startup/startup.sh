#!/usr/bin/env bash
# Start-up to the main window mapped: Zv5 beside a minimal Qt Widgets program that opens one
# QMainWindow, both started the same way on one private Xvfb display with openbox, alternately, RUNS
# times each (default 10). Each start is timed from launch until its window is mapped (polled every
# few milliseconds with xdotool), then the program is ended by its process id. Prints every time and
# the medians in milliseconds, and the ratio of the medians.
#
#   bench/startup/startup.sh ZV5 MINIMAL [RUNS]
set -euo pipefail
zv5="$1" minimal="$2" runs="${3:-10}"
here=$(cd "$(dirname "$0")/../../tests/gui" && pwd)

fail() { echo "startup.sh: $*" >&2; exit 1; }
# session.sh makes the work folder and ends the display, the window manager and the folder at exit.
unset WORKDIR
. "$here/session.sh"
start_session 1280 800
# The same platform for both.
export QT_QPA_PLATFORM=xcb

# Prints the milliseconds from launch to a visible window titled TITLE.
time_start() {
  local title="$1"
  shift
  local begin end pid
  begin=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || fail "$1 ended before its window showed"
    sleep 0.002
  done
  end=$(date +%s%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # Let the window go before the next start.
  while xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.01; done
  echo $(((end - begin) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One start of each first, untimed, so that both find their files in the page cache.
time_start '^Zarvex Orbita$' "$zv5" >/dev/null
time_start '^Minimal Main Window$' "$minimal" >/dev/null
zv=() ref=()
for _ in $(seq "$runs"); do
  zv+=("$(time_start '^Zarvex Orbita$' "$zv5")")
  ref+=("$(time_start '^Minimal Main Window$' "$minimal")")
done
zv_median=$(printf '%s\n' "${zv[@]}" | median)
ref_median=$(printf '%s\n' "${ref[@]}" | median)
echo "Zv5 ms:     ${zv[*]}"
echo "minimal ms: ${ref[*]}"
echo "median Zv5 $zv_median ms, minimal $ref_median ms, ratio $(awk -v a="$zv_median" -v b="$ref_median" 'BEGIN { printf "%.2f", a / b }')"
