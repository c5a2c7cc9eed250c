#!/usr/bin/env bash
# The parameter panel of Layer Properties in Zv5 (the browser host's probe), on a private Xvfb display
# with openbox, over a layer coloured outside by the program's own Orbit Traps with its standard class
# library. On the Outside tab the Trap shape row's Browse button shows a drop-down arrow at its right
# (shot "trap-shape"); a left click on the arrow opens the class menu with its items in order (shot
# "class-menu"); a click on the rest of the button opens Select Class, which lists the library's trap
# shapes with the current one selected (shot "select-class"); choosing Ring changes the picture and
# shows Ring's parameters. A radius typed into its box changes the picture; Ctrl+Z with the caret still
# in the box takes the step back, and the picture is the one before. Last, on the Formula tab, a click on
# the arrow of a closed section below a row opens it and brings it into view as the scroll bar comes: its
# heading comes to the top of the panel and its first row shows whole (shot "section").
#
#   tests/gui/layer_tool_panel.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=layer_tool_panel.sh
. "$here/fractal_session.sh"

cp "$here/../../documents/Formulas/Standard.zcl" "$here/../../documents/Formulas/Standard.zlb" "$docs/"
# The Mandelbrot set with a parameter and a closed section of eight more: closed, all fits the panel;
# open, the section is higher than the panel.
{
  printf 'Sections {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= @a\ndefault:\n'
  printf '  float param a\n    caption = "Bailout"\n    default = 4.0\n  endparam\n'
  printf '  heading\n    caption = "More"\n    expanded = false\n  endheading\n'
  for name in c d e f g h i j; do printf '  float param %s\n  endparam\n' "$name"; done
  printf '}\n'
} >"$docs/Sections.zfm"
cat >"$docs/traps.zpr" <<'PAR'
Traps {
fractal:
  title="Traps" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Sections.zfm" entry="Sections" maxiter=64 percheck=0
outside:
  filename="Standard.zcl" entry="OrbitTraps"
}
PAR
"$driver" config-set Fractal DefaultFile "$docs/traps.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Traps >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

centre() {  # KEY: the centre of the rectangle the probe gives for it
  local x y w h
  read -r x y w h <<<"$(value "$1" | head -n1)"
  [ -n "${h:-}" ] && echo "$((x + w / 2)) $((y + h / 2))"
}
click() {  # KEY
  wait_for centre "$1" || fail "the probe shows no $1"
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(centre "$1") click 1
}
popup_items() { awk -F'\t' '$1 == "popup.item" { printf "%s ", $2 }' "$probe"; }
popup_is() { [ "$(popup_items)" = "$1" ]; }
browse_items() { awk -F'\t' '$1 == "browse.item" { printf "%s%s ", $2, ($4 == 1 ? "*" : "") }' "$probe"; }
browse_is() { [ "$(browse_items)" = "$1" ]; }
# The picture once the window has calculated it and the screen holds still.
picture() {  # SHOT
  wait_value calculating 0 "the window is still calculating for $1"
  settled_shot "$1"
  display_of "$1"
}

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
find_window '^Zarvex Orbita' >/dev/null || fail "the main window did not appear"
wait_value history "0 1" "the parameter set did not open"
click layertab.Outside
wait_for centre layerparam.shape || fail "the Outside tab shows no Trap shape row"
picture point

# The drop-down arrow: ink in the right part of the button, right of its caption.
read -r bx by bw bh <<<"$(value layerparam.shape)"
/usr/bin/python3 - "$output/point.png" "$bx" "$by" "$bw" "$bh" <<'PY' || fail "the Browse button shows no drop-down arrow (point.png)"
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("L")
x, y, w, h = map(int, sys.argv[2:6])
ink = sum(1 for i in range(x + w - 9, x + w - 2) for j in range(y + h // 3, y + 2 * h // 3) if shot.getpixel((i, j)) < 110)
print(f"arrow: {ink} dark pixels")
sys.exit(0 if ink >= 4 else 1)
PY
/usr/bin/python3 -c 'import sys; from PIL import Image; x, y, w, h = map(int, sys.argv[3:7]); Image.open(sys.argv[1]).crop((x - 200, y - 4, x + w + 4, y + h + 4)).resize(((w + 204) * 3, (h + 8) * 3)).save(sys.argv[2])' \
  "$output/point.png" "$output/trap-shape.png" "$bx" "$by" "$bw" "$bh"

# A left click on the arrow opens the class menu.
xdotool mousemove --sync $((bx + bw - 4)) $((by + bh / 2)) click 1
menu="FormulaPanel.Class.Browse FormulaPanel.Class.Copy -FormulaPanel.Class.Paste FormulaPanel.Class.Reset FormulaPanel.Class.ResetParameters FormulaPanel.Class.Edit "
wait_for popup_is "$menu" || fail "a click on the arrow showed no class menu (items: '$(popup_items)')"
settled_shot class-menu
xdotool key --clearmodifiers Escape
wait_for sh -c "! grep -q '^popup	' '$probe'" || fail "Escape kept the class menu"

# The rest of the button opens Select Class on the library's shapes.
xdotool mousemove --sync $((bx + 4)) $((by + bh / 2)) click 1
wait_value dialog "Select Class" "Browse showed no Select Class dialog"
wait_value browse.path "$docs/Standard.zlb" "Select Class did not open the class's library"
shapes="TrapCircle TrapCross TrapLine TrapPoint* TrapRing TrapSquare "
wait_for browse_is "$shapes" || fail "Select Class lists '$(browse_items)', not the trap shapes"
settled_shot select-class
read -r ix iy iw ih <<<"$(awk -F'\t' '$1 == "browse.item" && $2 == "TrapRing" { print $3 }' "$probe")"
xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click --repeat 2 --delay 80 1
wait_value history "1 2" "choosing Ring made no undo step"
wait_for centre layerparam.radius || fail "the panel shows no radius of the ring"
picture ring
check differs ring "$WORKDIR/point-display.png"

# A radius typed into its box, and Ctrl+Z with the caret still there.
click layerparam.radius
wait_value layerfocus radius "a click on the radius box gave it no keyboard focus"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "0.8"
xdotool key --clearmodifiers Return
wait_value history "2 3" "the radius made no undo step"
picture wide-ring
check differs wide-ring "$WORKDIR/ring-display.png"
xdotool key --clearmodifiers ctrl+z
wait_value history "1 3" "Ctrl+Z in the radius box did not take back the radius"
picture undone
check same undone "$WORKDIR/ring-display.png"

# The closed section at the bottom of the Formula tab's panel, opened by its arrow.
in_panel() {  # KEY: the control lies whole inside the Formula tab's panel
  local x y w h px py pw ph
  read -r x y w h <<<"$(value "$1" | head -n1)"
  read -r px py pw ph <<<"$(value layertool.FormInterface)"
  [ -n "${h:-}" ] && [ -n "${ph:-}" ] && [ "$y" -ge "$py" ] && [ $((y + h)) -le $((py + ph)) ]
}
click layertab.Formula
wait_for centre layerexpand.More || fail "the Formula tab shows no arrow of the section More"
[ -z "$(value layerparam.c)" ] || fail "the closed section shows its rows"
click layerexpand.More
wait_for in_panel layerparam.c ||
  fail "the opened section's first row is not in view ($(value layerparam.c) in $(value layertool.FormInterface))"
read -r _ ey _ _ <<<"$(value layerexpand.More)"
read -r _ py _ _ <<<"$(value layertool.FormInterface)"
[ $((ey - py)) -le 4 ] || fail "the opened section's heading did not come to the top ($ey, the panel at $py)"
settled_shot section
echo "$script: passed"
