#!/usr/bin/env bash
# Under Xvfb with a window manager and a compositor: the eyedrop bar appears with its top-right
# corner at the focused value edit's bottom-right corner, drawn with its frame and both buttons' artwork
# (check_shots.py eyedrop-bar), and is gone soon after the focus leaves. Leaves the screenshot of the
# window with the bar for a person to look at.
#
#   tests/gui/eyedrop_bar.sh OUTPUT.png DEMO
set -euo pipefail
output="$1" demo="$2"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "eyedrop_bar.sh: $*" >&2
  [ -f "$WORKDIR/demo.log" ] && sed 's/^/  demo: /' "$WORKDIR/demo.log" >&2
  exit 1
}
start_session 1024x768
start_compositor

QT_QPA_PLATFORM=xcb "$demo" >"$WORKDIR/demo.out" 2>"$WORKDIR/demo.log" &
pids+=($!)

# Once the window has painted, a click puts the focus into the value edit (at 350, 210, 140 by 24).
window=$(find_window "^Animation Controls$") || fail "the demo window did not appear"
settle "$window" || fail "the demo window did not settle"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 420 222 click 1
bar=$(find_window "^Eyedrop Bar$") || fail "the eyedrop bar did not appear under the focused edit"
wait_for grep -q '^corner' "$WORKDIR/demo.out" || fail "the demo did not report the edit's corner"
read -r _ cx cy < <(grep '^corner' "$WORKDIR/demo.out" | tail -n1)
eval "$(xdotool getwindowgeometry --shell "$bar")"
right=$((X + WIDTH))
if [ "$right" != "$cx" ] || [ "$Y" != "$cy" ]; then
  fail "bar at ${X},${Y} size ${WIDTH}x${HEIGHT}; its top-right corner should be at ${cx},${cy}"
fi
mkdir -p "$(dirname "$output")"
settle --save "$output" || fail "the screen did not settle"
/usr/bin/python3 "$here/check_shots.py" eyedrop-bar "$output" "$X" "$Y" "$WIDTH" "$HEIGHT" ||
  fail "$output does not show the eyedrop bar as it should"

# The focus moves to the next edit: the bar goes within a tick or two (three seconds at most).
xdotool key Tab
SESSION_TIMEOUT=3 wait_for sh -c '! xdotool search --onlyvisible --name "^Eyedrop Bar$"' ||
  fail "the eyedrop bar stayed after the focus left the edit"
echo "eyedrop bar placed and removed"
