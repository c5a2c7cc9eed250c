#!/usr/bin/env bash
# The Fractal Properties tool window in Zv5, on a private Xvfb display with openbox: its Add button
# duplicates the window's half-transparent layer and the merge mode list sets the new layer's merge
# mode to Difference; each changes the fractal window's picture and is one undo step, and Ctrl+Z in
# the fractal window takes back each in turn, showing the earlier pictures exactly. Then a layer row
# dragged below the next one moves the layer there. A layer preset defined through the Add menu's
# Define... (Add Current in the presets dialog) is then offered by that menu and inserts its layer as
# one undo step. Screenshots go to OUTPUT_DIR;
# "fractal-properties" is the tool window itself.
#
#   tests/gui/fractal_properties.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_properties.sh
. "$here/fractal_session.sh"

# One layer at half opacity over the background, so that a copy of it on top changes the picture.
cat >"$docs/half.zpr" <<PAR
Half {
fractal:
  title="Half" width=240 height=180 layers=1
layer:
  caption="Background" opacity=50
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=64 percheck=0
}
PAR
"$driver" config-set Fractal DefaultFile "$docs/half.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Half >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

# The window has completed and drawn the change: its display is the same as, or differs from, that of
# an earlier shot.
shot_completed() {  # same|differs SHOT EARLIER
  wait_value status0 " Completed" "the window did not complete ($2)"
  shot_until "$1" "$2" "$WORKDIR/$3-display.png"
  display_of "$2"
}
centre_of() {  # KEY: the centre of a probed control
  read -r x y w h <<<"$(value "$1")"
  echo "$((x + w / 2)) $((y + h / 2))"
}

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"
wait_value layers "1 Background" "the document does not hold its one layer"
window=$(find_window '^Zarvex Orbita')
[ -n "$(value fractaltool.AddButton)" ] || fail "the Fractal Properties window shows no Add button"
shot start
display_of start

# Add duplicates the active layer as "Layer 1", one undo step; the picture changes.
read -r ax ay <<<"$(centre_of fractaltool.AddButton)"
xdotool mousemove --sync "$ax" "$ay" click 1
wait_value layers "2 Layer 1" "Add did not duplicate the layer"
wait_value step "Duplicate Layer" "the duplicate is not its own undo step"
shot_completed differs added start

# Shift+Alt+M focuses the merge mode box; its list's eighth item below Normal is Difference.
read -r lx ly <<<"$(centre_of fractaltool.LayerList)"
read -r _ ly0 _ _ <<<"$(value fractaltool.LayerList)"
xdotool mousemove --sync "$lx" $((ly0 + 8)) click 1
wait_value layers "2 Layer 1" "a click on the first row did not keep Layer 1 active"
xdotool key --clearmodifiers shift+alt+m
wait_value focus MergeModeBox "Shift+Alt+M did not focus the merge mode box"
# A click opens the list; Down keys walk it and Return chooses, one change.
read -r mx my <<<"$(centre_of fractaltool.MergeModeBox)"
xdotool mousemove --sync "$mx" "$my" click 1
wait_for sh -c "grep -q '^popupwidget' '$probe'" || fail "a click did not open the merge mode list"
xdotool key --clearmodifiers Down Down Down Down Down Down Down Down Return
wait_value merge 9 "the merge mode list did not choose Difference"
wait_value step "Merge Mode" "the merge mode is not its own undo step"
xdotool mousemove --sync 700 850
shot_completed differs merged added
read -r tx ty tw th _ <<<"$(value tool.TFractalToolForm)"
/usr/bin/python3 -c 'import sys; from PIL import Image; x, y, w, h = map(int, sys.argv[3:]); Image.open(sys.argv[1]).convert("RGB").crop((x, y, x + w, y + h)).save(sys.argv[2])' \
  "$output/merged.png" "$output/fractal-properties.png" "$tx" "$ty" "$tw" "$th"

# Ctrl+Z in the fractal window takes back the merge mode, then the added layer.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+z
wait_value merge 1 "Ctrl+Z did not take back the merge mode"
shot_completed same undo-merge added
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+z
wait_value layers "1 Background" "Ctrl+Z did not take back the added layer"
shot_completed same undo-add start

# A layer preset: the Add button's arrow opens its menu, whose Define... opens the presets dialog;
# Add Current takes the active layer under a name typed in place, Enter ends the rename and a second
# Enter presses OK. The menu then offers "Add Glow Layer", which inserts the layer as one undo step,
# and Ctrl+Z takes it back.
click_menu_item() {  # CAPTION WHAT
  wait_for sh -c "grep -q '^menuitem\.$1	' '$probe'" || fail "$2: the menu has no '$1' ($(value menu))"
  read -r ix iy iw ih <<<"$(value "menuitem.$1")"
  xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
}
open_add_menu() {
  read -r bx by bw bh <<<"$(value fractaltool.AddButton)"
  xdotool mousemove --sync $((bx + bw - 4)) $((by + bh / 2)) click 1
  wait_for sh -c "grep -q '^menu	&Duplicate|' '$probe'" || fail "the Add button's arrow opened no Add menu"
}
open_add_menu
shot add-menu
click_menu_item "D&efine..." "the Add menu"
presets=$(find_window '^Edit Layer Presets$') || fail "Define... opened no presets dialog"
xdotool windowactivate --sync "$presets" key --clearmodifiers alt+a
wait_value focus RenameEditor "Add Current did not start renaming the new preset"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "Glow Layer"
xdotool key --clearmodifiers Return
wait_value focus List "Enter did not end the rename"
shot presets-dialog
xdotool key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Edit Layer Presets\$'" || fail "OK kept the presets dialog open"
grep -q 'caption="Glow Layer"' "$XDG_DATA_HOME/zarvex-orbita/System/Layer Presets.zps" ||
  fail "OK did not save the preset: $(cat "$XDG_DATA_HOME/zarvex-orbita/System/Layer Presets.zps")"
open_add_menu
click_menu_item "Add Glow Layer" "the Add menu after Define..."
wait_value step "Add Glow Layer" "the preset is not its own undo step under its item's caption"
wait_value layerorder "Glow Layer|Background" "the preset did not insert its layer"
shot_completed differs preset-added start
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+z
wait_value layerorder "Background" "Ctrl+Z did not take back the preset's layer"
shot_completed same undo-preset start

# A drag of the first row into the lower quarter of the second moves that layer below the other.
xdotool mousemove --sync "$ax" "$ay" click 1
wait_value layerorder "Layer 1|Background" "Add did not duplicate the layer again"
read -r lx ly0 lw _ <<<"$(value fractaltool.LayerList)"
rowx=$((lx + lw / 2))
xdotool mousemove --sync "$rowx" $((ly0 + 10)) mousedown 1
for dy in 14 20 26 32 38 44 50 56 60; do xdotool mousemove --sync "$rowx" $((ly0 + dy)); done
xdotool mouseup 1
wait_value layerorder "Background|Layer 1" "the dragged row did not move its layer"
wait_value step "Move Layer" "the drag is not its own undo step"
shot dragged
