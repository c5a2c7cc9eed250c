#!/usr/bin/env bash
# Takes a screenshot of what a person sees: starts a program on a private Xvfb display, waits until a
# window whose title matches TITLE is visible and its picture holds still, and saves the whole screen
# as a PNG.
#
#   tests/gui/screenshot.sh [--window] [--size WxH] [--popup] [--check KIND ARG] OUTPUT.png TITLE PROGRAM [ARGS...]
#
#   --window   save only the matched window instead of the whole screen
#   --size     screen size, default 1024x768
#   --popup    wait for a second window of the program as well (a menu it opens) before the picture
#   --check    then check the picture with check_shots.py KIND OUTPUT.png ARG
# Environment: SCREENSHOT_TIMEOUT (seconds to wait for the window and its picture, default 30).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

only_window=0 size=1024x768 popup=0 check=()
while [ $# -gt 0 ]; do
  case "$1" in
    --window) only_window=1; shift ;;
    --size) size="$2"; shift 2 ;;
    --popup) popup=1; shift ;;
    --check) check=("$2" "$3"); shift 3 ;;
    *) break ;;
  esac
done
if [ $# -lt 3 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
output="$1" title="$2"
shift 2

SESSION_TIMEOUT="${SCREENSHOT_TIMEOUT:-30}"
. "$here/session.sh"
fail() {
  echo "screenshot.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && cat "$WORKDIR/program.log" >&2
  exit 1
}
start_display "$size"

QT_QPA_PLATFORM=xcb "$@" >"$WORKDIR/program.log" 2>&1 &
pids+=($!)

window=$(find_window "$title") || fail "no visible window titled '$title' appeared"
# A menu has no title of its own: it is the program's second visible window of its class.
class=$(xprop -id "$window" WM_CLASS | awk -F'"' '{ print $4 }')
[ "$popup" = 0 ] || wait_for sh -c "[ \$(xdotool search --onlyvisible --classname '^$class\$' | wc -l) -ge 2 ]" ||
  fail "no second window of class '$class' appeared"
mkdir -p "$(dirname "$output")"
if [ "$only_window" = 1 ]; then
  settle "$window" --save "$output" || fail "the window's picture did not settle"
else
  settle --save "$output" || fail "the screen did not settle"
fi
identify "$output"
[ "${#check[@]}" = 0 ] || /usr/bin/python3 "$here/check_shots.py" "${check[0]}" "$output" "${check[1]}" ||
  fail "$output does not show what it should"
