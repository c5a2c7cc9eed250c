#!/usr/bin/env bash
# The mouse on the gradient editor's curves in Zv5, on a private Xvfb display with openbox, read off
# the screen: the cursor the X server shows (the program's own insert and delete cursors at their own
# size where a click would insert or delete, else the arrow; insert mode changes it without a move),
# a press on empty space selecting none, a rubber band selecting the points it touches, Ctrl-click
# toggling one, a drag moving the selected point that one Ctrl+Z puts back, a drag past the end
# stopping at the last position, a right press during a drag giving everything back without a menu
# while one in idle state opens it, a click in insert mode inserting a selected point, Shift-click
# selecting a range and a Shift-drag keeping to one axis.
#
#   tests/gui/gradient_mouse.sh OUTPUT_DIR ZV5 ZVDRIVER STANDARD_ZFM
set -euo pipefail
output="$1" program="$2" driver="$3" standard="$4"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"
mkdir -p "$output"
start_session 1280 900

docs="$WORKDIR/docs"
mkdir -p "$docs"
cp "$standard" "$docs/Standard.zfm"
# A linear gradient of two points: pure red at position 100, pure blue at 300.
cat >"$docs/set.zpr" <<PAR
Set {
fractal:
  title="Set" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.6/0 magn=1
formula:
  filename="Standard.zfm" entry="Mandelbrot" maxiter=60 percheck=0
gradient:
  title="Two" smooth=no index=100 color=4294901760 index=300 color=4278190335
opacity:
  smooth=no index=0 opacity=255
}
PAR
"$driver" config-set Folder Formula "$docs" >/dev/null
"$driver" config-set Fractal DefaultFile "$docs/set.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Set >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

"$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
settle "$window" --quiet 1 --save "$WORKDIR/fractal.png" >/dev/null || fail "the fractal window did not settle"
xdotool windowactivate --sync "$window" key --clearmodifiers F4
settle "$window" --changed-from "$WORKDIR/fractal.png" --quiet 1 --save "$output/editor.png" >/dev/null ||
  fail "the gradient editor did not open"

# The red curve of the editor as it opens on this screen: its inner area starts at column 364 and
# is 388 pixels wide, its values run from row 122 (255) to row 147 (0). The red point's handle
# centre is at (461, 122), the blue point's (red 0) at (655, 147).
x0=364 width=388
column() { echo $((x0 + $1 * width / 400)); }
red=($(column 100) 122) blue=($(column 300) 147)
editor_area="330 70 445 370"
shot() { import -window root "$WORKDIR/now.png"; }
handle_is() {  # white|red X Y: the fill of the handle centred there
  local colour="255 255 255"
  [ "$1" = red ] && colour="255 0 0"
  shot && /usr/bin/python3 "$here/check_gradient.py" pixel "$WORKDIR/now.png" "$2" "$3" $colour
}
editor_is_as() {  # SHOT: the editor shows the very same pixels
  shot && /usr/bin/python3 "$here/check_gradient.py" region same "$1" "$WORKDIR/now.png" $editor_area
}
cursor_is() { /usr/bin/python3 "$here/check_cursor.py" "$@"; }
windows() { { xdotool search --onlyvisible --classname Zv5 2>/dev/null || true; } | wc -l; }
more_windows_than() { [ "$(windows)" -gt "$1" ]; }
no_more_windows_than() { [ "$(windows)" -le "$1" ]; }
# A drag with the left button in steps, each past the drag threshold.
drag() {  # FROM_X FROM_Y TO_X TO_Y
  xdotool mousemove --sync "$1" "$2" mousedown 1
  local step
  for step in 1 2 3 4; do
    xdotool mousemove --sync $(($1 + ($3 - $1) * step / 4)) $(($2 + ($4 - $2) * step / 4))
  done
}

# A press on empty space selects none: both handles red.
xdotool mousemove --sync 420 140 click 1
wait_for handle_is red "${red[@]}" && wait_for handle_is red "${blue[@]}" ||
  fail "a click on empty space left a point selected (see $output/failure.png)"
# The cursor: the arrow over empty space; with Ctrl, the program's insert cursor (32 pixels square,
# its hot spot in the middle of the bar) there and its delete cursor (the arrow's tip) over a point
# when no other point is selected.
xdotool mousemove --sync 500 135
wait_for cursor_is named left_ptr || fail "the cursor over empty space is not the arrow: $(cursor_is show)"
xdotool keydown ctrl mousemove --sync 501 135
wait_for cursor_is 32 32 15 16 || fail "Ctrl over empty space shows no insert cursor: $(cursor_is show)"
xdotool mousemove --sync "${red[@]}"
wait_for cursor_is 32 32 1 1 || fail "Ctrl over the only point shows no delete cursor: $(cursor_is show)"
xdotool keyup ctrl mousemove --sync $((red[0] + 1)) "${red[1]}"
wait_for cursor_is named left_ptr || fail "without Ctrl the cursor over a point is not the arrow: $(cursor_is show)"

# A rubber band from empty space over both points selects both; Ctrl-click takes the red one out again.
drag 380 121 700 150
xdotool mouseup 1
wait_for handle_is white "${red[@]}" && wait_for handle_is white "${blue[@]}" ||
  fail "the rubber band did not select both points"
settle "$window" --quiet 0.5 --save "$output/rubber-band.png" >/dev/null || true
xdotool keydown ctrl mousemove --sync "${red[@]}" click 1 keyup ctrl
wait_for handle_is red "${red[@]}" || fail "Ctrl-click did not take the red point out of the selection"
wait_for handle_is white "${blue[@]}" || fail "Ctrl-click changed the other point's selection"

# Dragging the blue point 120 pixels left moves it (red stays 0); one Ctrl+Z puts it back.
settle "$window" --quiet 0.5 >/dev/null || true
import -window root "$output/before-drag.png"
drag "${blue[@]}" $((blue[0] - 120)) "${blue[1]}"
xdotool mouseup 1
moved=$(column $((300 - 120 * 400 / width)))
wait_for handle_is white "$moved" "${blue[1]}" || fail "the drag did not move the point to column $moved"
settle "$window" --quiet 0.5 --save "$output/dragged.png" >/dev/null || true
xdotool key --clearmodifiers ctrl+z
wait_for editor_is_as "$output/before-drag.png" || fail "one Ctrl+Z did not undo the whole drag"

# A drag past the right end stops at position 399.
drag "${blue[@]}" 900 "${blue[1]}"
xdotool mouseup 1
wait_for handle_is white "$(column 399)" "${blue[1]}" || fail "a drag past the end did not stop at position 399"
xdotool key --clearmodifiers ctrl+z
wait_for editor_is_as "$output/before-drag.png" || fail "Ctrl+Z did not undo the drag past the end"

# A right press during a drag gives the point back and opens no menu.
before=$(windows)
drag "${blue[@]}" $((blue[0] - 100)) "${blue[1]}"
wait_for handle_is white "$(column $((300 - 100 * 400 / width)))" "${blue[1]}" || fail "the drag did not start"
xdotool mousedown 3 mouseup 3 mouseup 1
wait_for editor_is_as "$output/before-drag.png" || fail "a right press during a drag did not give the point back"
xdotool mousemove --sync 420 140 mousemove --sync 421 140
wait_for editor_is_as "$output/before-drag.png" || fail "the cancelled drag went on after the right press"
[ "$(windows)" = "$before" ] || fail "a right press during a drag opened a menu"
# A right press in idle state opens the pop-up menu.
xdotool click 3
wait_for more_windows_than "$before" ||
  fail "a right click on the curve opened no pop-up menu"
settle --quiet 0.5 --save "$output/pop-up.png" >/dev/null || true
xdotool key Escape
wait_for no_more_windows_than "$before" || fail "Escape left the pop-up open"

# Insert mode (Ins) shows the insert cursor where the mouse already stands; a click inserts a point
# there, selected, and ends insert mode.
xdotool mousemove --sync 560 135 key Insert
wait_for cursor_is 32 32 15 16 || fail "insert mode did not show the insert cursor: $(cursor_is show)"
xdotool click 1
inserted=($(column $(((560 - x0) * 400 / width))) 135)
wait_for handle_is white "${inserted[@]}" || fail "a click in insert mode inserted no selected point"
handle_is red "${blue[@]}" || fail "the inserted point is not the only one selected"
xdotool mousemove --sync 500 135
wait_for cursor_is named left_ptr || fail "insert mode did not end after the insertion: $(cursor_is show)"
settle "$window" --quiet 0.5 --save "$output/inserted.png" >/dev/null || true

# Shift-click selects from the last point clicked (the inserted one) to the blue one. A drag of both
# with Shift held once the button is down (a Shift-press selects a range anew), mostly upwards, raises
# both values and keeps both positions.
xdotool keydown shift mousemove --sync "${blue[@]}" click 1 keyup shift
wait_for handle_is white "${blue[@]}" || fail "Shift-click did not select the blue point"
handle_is white "${inserted[@]}" && handle_is red "${red[@]}" ||
  fail "Shift-click did not select exactly the points from the last one clicked"
xdotool mousedown 1 keydown shift
for step in 1 2 3 4; do xdotool mousemove --sync $((blue[0] + 10 * step / 4)) $((blue[1] - 17 * step / 4)); done
xdotool mouseup 1 keyup shift
# Up 17 rows of 26: the values rise by 167; the inserted point's stops at 255.
wait_for handle_is white "${blue[0]}" $((122 + (255 - 167) * 26 / 256)) ||
  fail "a Shift-drag upwards did not raise the blue point in its column"
handle_is white "${inserted[0]}" 122 || fail "a Shift-drag upwards did not raise the inserted point to the top"
settle "$window" --quiet 0.5 --save "$output/shift-drag.png" >/dev/null || true
