#!/usr/bin/env bash
# The Layer Properties tool window in Zv5, on a private Xvfb display with openbox: a fractal window
# draws a layer of the square Mandelbrot formula, coloured by a colouring of bands. Through the tool
# window the formula is changed to the cubic one in the browse dialog (Browse on the Formula tab), the
# colouring's Scale is typed into the Outside tab's parameter panel, and a transformation that turns
# the plane is added in the browse dialog (Add on the Mapping tab); each changes the picture and is
# one undo step. Ctrl+Z in the fractal window then takes back each in turn, and the picture returns to
# each earlier state. Before that the transformation is switched off with its row's check button: the
# row greys, the picture is the unturned one again, and Undo brings back the turned picture exactly. Last a corner of the view typed on the Location tab moves the picture, and Undo
# takes it back. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/layer_tool.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "layer_tool.sh: $*" >&2
  [ -f "$WORKDIR/probe" ] && sed 's/^/  probe: /' "$WORKDIR/probe" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  exit 1
}
. "$here/session.sh"
mkdir -p "$output"
start_session 1280 900

docs="$WORKDIR/docs"
mkdir -p "$docs"
cat >"$docs/Sets.zfm" <<'ZFM'
Square {
init:
  z = 0
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= 4
}
Cube {
init:
  z = 0
loop:
  z = z * z * z + #pixel
bailout:
  |z| <= 4
}
ZFM
cat >"$docs/Bands.zcl" <<'ZCL'
Bands {
final:
  #index = @scale * #numiter / 16
default:
  float param scale
    caption = "Scale"
    default = 1.0
  endparam
}
ZCL
cat >"$docs/Turns.zxf" <<'ZXF'
Turn {
transform:
  #pixel = #pixel * (0, 1)
}
ZXF
cat >"$docs/doc.zpr" <<'PAR'
Bands {
fractal:
  title="Bands" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0.3 magn=0.9
formula:
  filename="Sets.zfm" entry="Square" maxiter=64 percheck=0
outside:
  filename="Bands.zcl" entry="Bands"
}
PAR
"$driver" config-set Folder Formula "$docs" >/dev/null
"$driver" config-set Fractal DefaultFile "$docs/doc.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Bands >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

probe="$WORKDIR/probe"
value() { awk -F'\t' -v key="$1" '$1 == key { print $2; exit }' "$probe" 2>/dev/null; }
probe_is() { [ "$(value "$1")" = "$2" ]; }
wait_value() {  # KEY VALUE WHAT
  wait_for probe_is "$1" "$2" || fail "$3 (${1} is '$(value "$1")', not '$2')"
}
centre() {  # KEY: the centre of the rectangle the probe gives for it
  local rect
  rect=$(value "$1")
  [ -n "$rect" ] || return 1
  read -r x y w h <<<"$rect"
  echo "$((x + w / 2)) $((y + h / 2))"
}
click() {  # KEY [REPEAT]
  local at
  wait_for centre "$1" || fail "the probe shows no $1"
  at=$(centre "$1")
  # shellcheck disable=SC2086
  xdotool mousemove $at click --repeat "${2:-1}" --delay 80 1
}
item_centre() {
  awk -F'\t' -v name="$1" '$1 == "browse.item" && $2 == name { split($3, r, " "); print r[1] + 20, r[2] + r[4] / 2; exit }' "$probe"
}
open_item() {  # NAME: double clicks the browse dialog's item
  wait_for item_centre "$1" || fail "the browse dialog shows no '$1'"
  # shellcheck disable=SC2086
  xdotool mousemove $(item_centre "$1") click --repeat 2 --delay 80 1
}
# The picture after a change: the screen has changed from the last shot, the window is not calculating,
# and the picture holds still (the one kept).
shot() {  # NAME PREVIOUS
  settle "$window" --changed-from "$output/$2.png" >/dev/null || fail "the screen did not change after $1"
  wait_value calculating 0 "the window is still calculating after $1"
  settle "$window" --quiet 0.5 --save "$output/$1.png" >/dev/null || fail "the screen did not settle after $1"
}
# same|differs SHOT OTHER: the fractal window's picture in the two screenshots.
compare() {
  read -r x y w h <<<"$(value display)"
  /usr/bin/python3 - "$1" "$output/$2.png" "$output/$3.png" "$x" "$y" "$w" "$h" <<'PY' || fail "the picture of $2 is not $1 as in $3"
import sys
from PIL import Image, ImageChops
mode, a, b = sys.argv[1:4]
x, y, w, h = map(int, sys.argv[4:8])
box = (x, y, x + w, y + h)
one, two = (Image.open(p).convert("RGB").crop(box) for p in (a, b))
differing = sum(1 for p in ImageChops.difference(one, two).getdata() if max(p) > 8)
share = differing / (w * h)
print(f"{a}: {share:.3f} of the picture differs from {b}")
sys.exit(0 if (share == 0 if mode == "same" else share > 0.05) else 1)
PY
}
history() { wait_value history "$1" "$2"; }

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
wait_value history "0 1" "the default parameter set did not open"
wait_for centre layertab.Formula || fail "the Layer Properties window is not shown"
wait_value calculating 0 "the first picture did not complete"
settle "$window" --quiet 1 --save "$output/start.png" >/dev/null || fail "the screen did not settle"

# The five tabs lie whole inside the tool window at the dock's width (their captions are not cut);
# tabs.png is the tab row to look at.
read -r px py pw _ <<<"$(value layertool.PageControl)"
[ -n "${pw:-}" ] || fail "the probe shows no page control"
for tab in Location Mapping Formula Inside Outside; do
  read -r tx ty tw th <<<"$(value "layertab.$tab")"
  [ -n "${tw:-}" ] || fail "the probe shows no $tab tab"
  [ "$tx" -ge "$px" ] && [ $((tx + tw)) -le $((px + pw)) ] || fail "the $tab tab is not inside the window"
done
# The screenshot is of the window: its corner on the screen is its origin.
wx=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $NF }')
wy=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $NF }')
/usr/bin/python3 - "$output/start.png" "$output/tabs.png" "$((px - wx))" "$((ty - wy))" "$pw" "$th" <<'PY' || fail "no crop of the tabs"
import sys
from PIL import Image
shot, out = sys.argv[1:3]
x, y, w, h = map(int, sys.argv[3:7])
Image.open(shot).crop((x, y, x + w, y + h)).resize((w * 2, h * 2)).save(out)
PY

# The formula, through the browse dialog that Browse opens at the layer's entry.
click layertab.Formula
wait_for centre layertool.FormBrowseButton || fail "the Formula tab shows no Browse button"
click layertool.FormBrowseButton
wait_value dialog "Select Formula" "Browse showed no browse dialog"
wait_value browse.path "$docs/Sets.zfm" "the browse dialog did not start at the layer's formula file"
open_item Cube
history "1 2" "choosing Cube made no undo step"
shot cube start
compare differs cube start

# The colouring's parameter, typed into the Outside tab's panel.
click layertab.Outside
wait_for centre layerparam.scale || fail "the Outside tab's panel shows no Scale"
click layerparam.scale
wait_value layerfocus scale "a click on the Scale box gave it no keyboard focus"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "3"
xdotool key --clearmodifiers Return
history "2 3" "the Scale edit made no undo step"
shot scale cube
compare differs scale cube

# A transformation, added through the browse dialog.
click layertab.Mapping
click layertool.MapAddButton
wait_value dialog "Select Transformation" "Add showed no browse dialog"
if [ "$(value browse.path)" != "$docs/Turns.zxf" ]; then open_item Turns.zxf; fi
wait_value browse.path "$docs/Turns.zxf" "the browse dialog does not show the transformation file"
open_item Turn
history "3 4" "adding the transformation made no undo step"
shot turned scale
compare differs turned scale

# The row's check button switches the transformation off: the row looks disabled (its text and button
# are drawn anew), the picture is the unturned one, and Ctrl+Z brings back the turned one exactly.
wait_for centre layerrow.0 || fail "the Mapping tab shows no transformation row"
read -r rx ry rw rh <<<"$(value layerrow.0)"
settle "$window" --quiet 0.5 --save "$output/turned.png" >/dev/null || fail "the screen did not settle"
xdotool mousemove $((rx + 10)) $((ry + rh / 2)) click 1
history "4 5" "the row's check button made no undo step"
shot switched-off turned
compare same switched-off scale
/usr/bin/python3 - "$output/turned.png" "$output/switched-off.png" "$((rx - wx))" "$((ry - wy))" "$rw" "$rh" <<'PY' || fail "the switched-off row does not look disabled"
import sys
from PIL import Image, ImageChops
on, off = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
x, y, w, h = map(int, sys.argv[3:7])
def changed(left, right):
    box = (x + left, y, x + right, y + h)
    diff = ImageChops.difference(on.crop(box), off.crop(box))
    return sum(1 for p in diff.getdata() if max(p) > 24)
button, text = changed(0, 22), changed(22, min(w, 160))
print(f"switched off: {button} pixels of the button and {text} of the caption changed")
sys.exit(0 if button > 10 and text > 10 else 1)
PY
read -r sx sy sw _ <<<"$(value subwindow)"
xdotool mousemove $((sx + sw / 2)) $((sy + 8)) click 1
xdotool key --clearmodifiers ctrl+z
history "3 5" "Ctrl+Z did not take back switching the transformation off"
shot switched-on switched-off
compare same switched-on turned

# Ctrl+Z in the fractal window takes back each change in turn.
read -r sx sy sw _ <<<"$(value subwindow)"
xdotool mousemove $((sx + sw / 2)) $((sy + 8)) click 1
xdotool key --clearmodifiers ctrl+z
history "2 5" "Ctrl+Z did not take back the transformation"
shot undo-turn turned
compare same undo-turn scale
xdotool key --clearmodifiers ctrl+z
history "1 5" "Ctrl+Z did not take back the Scale edit"
shot undo-scale undo-turn
compare same undo-scale cube
xdotool key --clearmodifiers ctrl+z
history "0 5" "Ctrl+Z did not take back the formula"
shot undo-formula undo-scale
compare same undo-formula start
# A corner of the view, typed on the Location tab: the left top corner moves right, the picture
# changes, and Edit > Undo takes it back.
click layertab.Location
wait_for centre layertool.LeftTopReEdit || fail "the Location tab shows no corner edits"
settle "$window" --quiet 0.5 --save "$output/location.png" >/dev/null || fail "the screen did not settle"
click layertool.LeftTopReEdit
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 -- "-2"
xdotool key --clearmodifiers Return
history "1 2" "the corner edit made no undo step"
shot corner location
compare differs corner undo-formula
# The edit keeps the focus: Undo from the Edit menu reaches the document from there too.
xdotool key --clearmodifiers alt+e
xdotool key --clearmodifiers u
history "0 2" "Edit > Undo did not take back the corner"
shot undo-corner corner
compare same undo-corner start
echo "layer_tool.sh: passed"
