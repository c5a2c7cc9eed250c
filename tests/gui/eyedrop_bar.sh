#!/usr/bin/env bash
# Under Xvfb with a window manager and a compositor: the eyedrop bar appears with its top-right
# corner at the focused value edit's bottom-right corner, and is gone soon after the focus leaves.
# Leaves a screenshot of the window with the bar for a person to look at.
#
#   tests/gui/eyedrop_bar.sh OUTPUT.png DEMO
set -euo pipefail
output="$1" demo="$2"
for tool in Xvfb openbox xcompmgr xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "eyedrop_bar.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

workdir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$workdir/display" 2>"$workdir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$workdir/display" ] && break; sleep 0.1; done
[ -s "$workdir/display" ] || { echo "eyedrop_bar.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"
# The demo starts only once the window manager and the compositor own the screen: a window mapped
# while openbox is still starting can stay unmanaged and never count as visible.
openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { echo "eyedrop_bar.sh: openbox did not start" >&2; exit 1; }
xcompmgr >"$workdir/xcompmgr.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && xdotool search --name "^xcompmgr$" >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$demo" >"$workdir/demo.out" 2>"$workdir/demo.log" &
pids+=($!)

fail() {
  echo "eyedrop_bar.sh: $*" >&2
  cat "$workdir/demo.log" >&2
  exit 1
}

# Once the window has settled, a click puts the focus into the value edit (at 350, 210, 140 by 24).
# A search can fail outright when a window it is looking at goes away (Qt makes and drops helper
# windows while it starts), so it is repeated rather than left to wait on its own.
find_window() {
  local found=""
  for _ in $(seq 300); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
window=$(find_window "^Animation Controls$") || fail "the demo window did not appear"
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 420 222 click 1
bar=$(find_window "^Eyedrop Bar$") || fail "the eyedrop bar did not appear under the focused edit"
read -r _ cx cy < <(grep '^corner' "$workdir/demo.out" | tail -n1)
eval "$(xdotool getwindowgeometry --shell "$bar")"
right=$((X + WIDTH))
if [ "$right" != "$cx" ] || [ "$Y" != "$cy" ]; then
  fail "bar at ${X},${Y} size ${WIDTH}x${HEIGHT}; its top-right corner should be at ${cx},${cy}"
fi
sleep 0.5
mkdir -p "$(dirname "$output")"
import -window root "$output"

# The focus moves to the next edit: the bar goes within a tick or two.
xdotool key Tab
for _ in $(seq 20); do
  xdotool search --onlyvisible --name "^Eyedrop Bar$" >/dev/null 2>&1 || { echo "eyedrop bar placed and removed"; exit 0; }
  sleep 0.1
done
fail "the eyedrop bar stayed after the focus left the edit"
