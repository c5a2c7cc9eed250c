#!/usr/bin/env bash
# Drags the tool windows of the dock-bar demo on a private Xvfb display with a window manager
# (openbox), with or without a compositing manager (xcompmgr), as a user would: tears one window off,
# tears a second one off and drops it 5 pixels below the first, where it snaps (checked with
# xwininfo), steps the second window's opacity with Ctrl+- and Ctrl+= (checked with xprop), and docks
# it back over the first panel. Screenshots taken in the middle of the drags go to OUTPUT_DIR;
# check_dockbar.py checks that they show the dragged window (or, without a compositor, the patterned
# frame that stands for it) and the half-transparent overlay (or the frame) where it will dock.
#
#   tests/gui/dockbar.sh OUTPUT_DIR composited|plain DEMO
set -euo pipefail
output="$1" mode="$2" demo="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "dockbar.sh ($mode): $*" >&2
  [ -f "$workdir/state" ] && sed 's/^/  state: /' "$workdir/state" >&2
  [ -f "$workdir/demo.log" ] && sed 's/^/  demo: /' "$workdir/demo.log" >&2
  exit 1
}
start_session 1280x800
[ "$mode" = composited ] && start_compositor

state="$workdir/state"
QT_QPA_PLATFORM=xcb "$demo" --state "$state" >"$workdir/demo.log" 2>&1 &
pids+=($!)
wait_for xdotool search --onlyvisible --name "Dock Bar Demo" || fail "the demo window did not appear"
expected_layered=$([ "$mode" = composited ] && echo 1 || echo 0)
wait_for grep -q "^layered $expected_layered" "$state" || fail "window opacity availability is not $expected_layered"

# field NAME N: the Nth number of the tool line NAME (1 index, 2 docked/floating, 3 x, 4 y, 5 w, 6 h,
# 7 opacity); "main" and "dock" lines give x y w h as 1..4.
field() {
  if [ "$1" = main ] || [ "$1" = dock ]; then
    awk -v key="$1" -v n="$2" '$1 == key { print $(n + 1) }' "$state"
  else
    awk -v key="$1" -v n="$2" '$1 == "tool" && $2 == key { print $(n + 2) }' "$state"
  fi
}
# Moves the pointer from where it is to (x, y) in steps, the button held.
glide() {
  local from_x from_y
  eval "$(xdotool getmouselocation --shell)"
  from_x=$X from_y=$Y
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((from_x + ($1 - from_x) * i / 8)) $((from_y + ($2 - from_y) * i / 8))
    sleep 0.05
  done
}
shot() { settle --save "$output/$1-$mode.png" || fail "the screen did not settle for $1"; }
# The absolute position of a window by its title, as the X server sees it.
position() {
  xwininfo -name "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
check() { /usr/bin/python3 "$here/check_dockbar.py" "$@" || fail "$1 does not look right"; }
mkdir -p "$output"

# The places the state gives are read once the demo's window stands where the window manager put it:
# a state written before the window manager framed the window gives places a frame's height off, and a
# press there misses the caption it aims at.
placed() { [ "$(position "Dock Bar Demo")" = "$(field main 1) $(field main 2)" ]; }
wait_for placed || fail "the state never showed the window where the X server has it ($(position "Dock Bar Demo"))"

# 1. Tear "Location" off by its caption and let it go in the document area.
lx=$(field Location 3) ly=$(field Location 4)
xdotool mousemove $((lx + 40)) $((ly + 10)) mousedown 1
glide 300 300
glide 260 330
shot tearoff
xdotool mouseup 1
wait_for grep -q "^tool Location [0-9] floating" "$state" || fail "Location did not float"
# The state says "floating" as soon as the window tears off; on a busy machine the window then still
# follows the drag's remaining moves, so its place is read once it stands where the drag ended.
stands_at() { [ "$(position "$1")" = "$2 $3" ]; }
wait_for stands_at Location $((260 - 40)) $((330 - 10)) || true
read -r x y < <(position Location)
[ "$x $y" = "$((260 - 40)) $((330 - 10))" ] || fail "Location floats at $x $y, not under the cursor at the offset it was grabbed"
# Live, the window itself followed the cursor; without a compositor a frame stood for it.
check "$output/tearoff-$mode.png" "$([ "$mode" = composited ] && echo window || echo frame)" \
  "$x" "$y" "$(field Location 5)" "$(field Location 6)"

# 2. Tear "Statistics" off, then drop it 5 pixels below "Location": it lines up with it.
sx=$(field Statistics 3) sy=$(field Statistics 4)
xdotool mousemove $((sx + 40)) $((sy + 10)) mousedown 1
glide 600 500
xdotool mouseup 1
wait_for grep -q "^tool Statistics [0-9] floating" "$state" || fail "Statistics did not float"
# Grabbed where the window stood before the drag ended, the press would miss it.
wait_for stands_at Statistics $((600 - 40)) $((500 - 10)) || fail "Statistics floats at $(position Statistics), not where the drag ended"
read -r lx ly < <(position Location)
lh=$(field Location 6)
read -r sx sy < <(position Statistics)
xdotool mousemove $((sx + 40)) $((sy + 12)) mousedown 1
glide $((lx + 3 + 40)) $((ly + lh + 5 + 12))
shot snap
xdotool mouseup 1
wait_for sh -c "xwininfo -name Statistics | grep -q 'Absolute upper-left Y: *$((ly + lh))\$'" || true
read -r x y < <(position Statistics)
[ "$x $y" = "$lx $((ly + lh))" ] || fail "Statistics is at $x $y, not snapped below Location at $lx $((ly + lh))"

# 3. Opacity: two steps down and one up, on the window's own property.
xdotool mousemove $((x + 40)) $((y + 12)) click 1
# The click activates the window; keys go to it from then on.
wait_active "$(find_window '^Statistics$')" || fail "the click did not make Statistics the active window"
xdotool key --delay 100 ctrl+minus ctrl+minus
wait_for grep -q "^tool Statistics [0-9] floating .* 223$" "$state" || fail "Ctrl+- did not lower the opacity to 223"
opacity=$(xprop -name Statistics _NET_WM_WINDOW_OPACITY | awk '{ print $NF }')
[ "$opacity" = $((223 * 4294967295 / 255)) ] || fail "_NET_WM_WINDOW_OPACITY is $opacity, not 223/255"
shot opacity
xdotool key ctrl+equal
wait_for grep -q "^tool Statistics [0-9] floating .* 239$" "$state" || fail "Ctrl+= did not raise the opacity to 239"

# 4. Dock "Statistics" back over the first panel ("Layers"): it takes index 0.
px=$(field Layers 3) py=$(field Layers 4)
xdotool mousemove $((x + 40)) $((y + 12)) mousedown 1
glide $((px + 60)) $((py + 40))
glide $((px + 70)) $((py + 45))
shot dock
check "$output/dock-$mode.png" "$([ "$mode" = composited ] && echo overlay || echo frame)" \
  "$px" "$py" "$(field Layers 5)" 100
xdotool mouseup 1
wait_for grep -q "^tool Statistics 0 docked" "$state" || fail "Statistics did not dock at index 0"
wait_for sh -c '! xdotool search --onlyvisible --name "^Statistics$"' || fail "the floating Statistics window is still shown"
shot docked
