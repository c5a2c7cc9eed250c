#!/usr/bin/env bash
# The Timeline tool window of Zv5, on a private Xvfb display with openbox: keys made in the timeline on
# the layer's magnification and on a parameter of its outside colouring (Insert, a click in the grid,
# the value typed into the strip below) play back in the fractal window (frame 1 shows the picture the
# window showed before, the last key's frame another one, the frame between a third); a value typed for
# a parameter keeps the rows, the row chosen and its selected key; a drag of a key in the grid is one
# undo step. At the dock bar's own width each frame field of the range editor has its
# up-down right beside it. Alt+E and Alt+F reach the strip's End Frame and Frame, not the main menus.
# Keys show the orange key mark. The Value letter of colour keys opens Select Color with its opacity
# part, whose OK is one undo step for every selected key and whose Cancel changes nothing. The timeline
# is shot ("timeline-narrow", "timeline", "timeline-colour"). Floated, it keeps its open rows, and a
# selected key through Select Color and the main window's activation; Select Color gives the keyboard
# back to it ("timeline-floating"). Screenshots go to OUTPUT_DIR.
#
#   tests/gui/timeline.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=timeline.sh
. "$here/fractal_session.sh"

# Bands of the iteration count: the band density changes every colour.
cat >"$docs/Bands.zcl" <<'ZCL'
Bands {
final:
  #index = @density * #numiter
default:
  title = "Bands"
  float param density
    caption = "Band Density"
    default = 0.05
  endparam
}
ZCL
cat >"$docs/keys.zpr" <<PAR
Keys {
fractal:
  title="Keys" width=200 height=150 layers=1 frames=5 fps=10
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=64 percheck=0
outside:
  filename="Bands.zcl" entry="Bands"
}
PAR
"$driver" config-set Fractal DefaultFile "$docs/keys.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Keys >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

fields() { awk -F'\t' -v key="$1" '$1 == key { print $2 }' "$probe" 2>/dev/null; }
# The grid row of a tree path, or nothing.
row_of() { awk -F'\t' -v path="$1" '$1 ~ /^timeline\.row\./ && $2 == path { sub("timeline.row.", "", $1); print $1 }' "$probe"; }
# The keys of a row as FRAME=VALUE,...
keys_of() { awk -F'\t' -v path="$1" '$1 ~ /^timeline\.row\./ && $2 == path { print $3 }' "$probe"; }
wait_row() {  # PATH WHAT
  wait_for sh -c "awk -F'\t' -v path='$1' '\$1 ~ /^timeline\\.row\\./ && \$2 == path { found = 1 } END { exit !found }' '$probe'" ||
    fail "$2"
}
wait_keys() {  # PATH KEYS WHAT
  for _ in $(polls); do [ "$(keys_of "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "$3 (the keys of $1 are '$(keys_of "$1")', not '$2')"
}
# The middle of a row's image and caption in the tree (into x and y), where the probe shows it: first
# scrolled into view as a user scrolls, with the wheel over the tree, up or down until the caption lies
# wholly inside the tree, and sideways until enough of it shows.
tree_point() {  # ROW
  local item before wheel left right
  for _ in $(seq 60); do
    read -r tx ty tw th <<<"$(fields timeline.tree)"
    item=$(fields "timeline.item.$1")
    [ -n "$item" ] || fail "the tree shows no item for row $1"
    read -r ix iy iw ih <<<"$item"
    if [ "$iy" -lt "$ty" ]; then
      wheel=4
    elif [ $((iy + ih)) -gt $((ty + th)) ]; then
      wheel=5
    else
      left=$((ix > tx ? ix : tx)) right=$((ix + iw < tx + tw ? ix + iw : tx + tw))
      if [ $((right - left)) -ge 12 ]; then
        x=$(((left + right) / 2)) y=$((iy + ih / 2))
        return 0
      fi
      wheel=$((ix < tx ? 6 : 7))
    fi
    before=$item
    xdotool mousemove --sync $((tx + tw / 2)) $((ty + th / 2)) click "$wheel"
    wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"timeline.item.$1\" { print \$2 }' '$probe')\" != '$before' ]" ||
      fail "the wheel (button $wheel) over the tree did not scroll row $1"
  done
  fail "row $1 of the tree did not scroll into view"
}
# The middle of a frame in a row of the grid.
grid_point() {  # ROW FRAME
  read -r vx vy vw vh rh vs <<<"$(fields timeline.view)"
  read -r x1 scale <<<"$(fields timeline.frame1)"
  echo $((x1 + ($2 - 1) * scale / 1024)) $((vy + $1 * rh + rh / 2 - vs))
}
# Selects a tree row by a click and opens it with Right, unless it is open.
open_row() {  # PATH CHILD
  local row
  row=$(row_of "$1")
  [ -n "$row" ] || fail "the timeline shows no row $1"
  tree_point "$row"
  xdotool mousemove --sync "$x" "$y" click 1
  [ -n "$(row_of "$1/$2")" ] && return 0
  xdotool key --clearmodifiers Right
  wait_row "$1/$2" "opening $1 showed no $2"
}
# Insert, then a click on the row at the frame: a key there.
insert_key() {  # PATH FRAME
  local row
  row=$(row_of "$1")
  tree_point "$row"
  xdotool mousemove --sync "$x" "$y" click 1
  xdotool key --clearmodifiers Insert
  wait_value timeline.insert 1 "Insert did not switch insert mode on"
  read -r x y <<<"$(grid_point "$row" "$2")"
  xdotool mousemove --sync "$x" "$y" click 1
  wait_value timeline.insert 0 "the click in the grid did not end insert mode"
}
# The selected key's value typed into the strip's Value field (Alt+V).
type_value() {  # TEXT
  xdotool key --clearmodifiers alt+v
  probe_turns 1
  wait_value focus KeyValue "Alt+V did not give the keyboard to the key's Value field"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key --clearmodifiers Return
}

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"
window=$(find_window '^Zarvex Orbita')
shot still
display_of still

# The windows above the Timeline rolled up (Shift+F2, F3, F4), so its rows have room on the screen.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers shift+F2 shift+F3 shift+F4
for tool in TLayerToolForm TFractalToolForm TModeToolForm; do
  wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"tool.$tool\" { split(\$2, a, \" \"); print a[5] }' '$probe')\" = 0 ]" ||
    fail "Shift+F keys did not roll up $tool"
done

# At the dock bar's own width a click on the document's row shows the range editor: each frame field
# has its up-down right beside it on its line, both inside the bar ("timeline-narrow").
wait_for sh -c "grep -q '^timeline\.item\.0	' '$probe'" || fail "the timeline shows no document row"
tree_point 0
xdotool mousemove --sync "$x" "$y" click 1
wait_value timeline.editor 1 "the document's row does not show the range editor"
wait_for sh -c "[ \$(grep -c '^timeline\.field\.' '$probe') = 2 ]" || fail "the range editor shows no two frame fields"
xdotool mousemove --sync 700 600
settled_shot timeline-narrow
awk -F'\t' '
  $1 == "timeline.bar" { split($2, bar, " ") }
  $1 ~ /^timeline\.field\./ {
    split($2, f, " "); n = split($3, u, " ")
    if (n != 4 || u[1] != f[1] + f[3] || u[2] != f[2] || u[4] != f[4] || u[1] + u[3] > bar[1] + bar[3] ||
        f[2] + f[4] > bar[2] + bar[4]) {
      print substr($1, 16) " at " $2 ", its up-down at \"" $3 "\", the bar at " bar[1] " " bar[2] " " bar[3] " " bar[4]
      bad = 1
    }
  }
  END { exit bad }' "$probe" >"$WORKDIR/updowns.txt" ||
  fail "an up-down is not right beside its field in the bar: $(cat "$WORKDIR/updowns.txt")"

# The dock bar made wide enough for the grid and the strip below it: its edge dragged left.
read -r px py pw ph expanded <<<"$(fields tool.TTimelineToolForm)"
[ "$expanded" = 1 ] || fail "the Timeline panel is not expanded"
xdotool mousemove --sync $((px - 8)) 300 mousedown 1 mousemove --sync 700 300 mousemove --sync 500 300 mouseup 1
wait_for sh -c "[ \$(awk -F'\t' '\$1 == \"tool.TTimelineToolForm\" { split(\$2, a, \" \"); print a[3] }' '$probe') -gt 600 ]" ||
  fail "the dock bar did not widen"
wait_for sh -c "grep -q '^timeline\.item\.0	' '$probe'" || fail "the timeline shows no document row"
tree_point 0
xdotool mousemove --sync "$x" "$y" click 1
wait_row "Background" "the timeline shows no layer"
# Reset View spreads the five frames over the grid.
read -r bx by bw bh <<<"$(fields timeline.fit)"
xdotool mousemove --sync $((bx + bw / 2)) $((by + bh / 2)) click 1
wait_for sh -c "[ \$(awk -F'\t' '\$1 == \"timeline.frame1\" { split(\$2, a, \" \"); print a[2] }' '$probe') -gt 20000 ]" ||
  fail "Reset View did not spread the frames"

# The magnification: keys at 1 (the value as it is) and at 5 (typed 3).
open_row "Background" "Location"
open_row "Background/Location" "Magnification"
insert_key "Background/Location/Magnification" 1
wait_keys "Background/Location/Magnification" "1=1" "no key at frame 1"
insert_key "Background/Location/Magnification" 5
wait_keys "Background/Location/Magnification" "1=1,5=1" "no key at frame 5"
wait_value timeline.editor 6 "the new key does not show the float key editor"
# Alt+F is the key's Frame, not the File menu.
xdotool key --clearmodifiers alt+f
wait_value focus KeyFrame "Alt+F did not move the focus to the key's Frame"
[ -z "$(value popupwidget)" ] || fail "Alt+F opened a menu ($(value popupwidget))"
type_value 3
wait_keys "Background/Location/Magnification" "1=1,5=3" "the typed value did not reach the key at frame 5"
# The whole row chosen in the grid: Alt+E is the range editor's End Frame, not the Edit menu.
read -r x y <<<"$(grid_point "$(row_of "Background/Location/Magnification")" 3)"
xdotool mousemove --sync "$x" "$y" click 1
wait_value timeline.editor 1 "a click on the row did not show the range editor"
xdotool key --clearmodifiers alt+e
wait_value focus EndFrame "Alt+E did not move the focus to End Frame"
[ -z "$(value popupwidget)" ] || fail "Alt+E opened a menu ($(value popupwidget))"

# The outside colouring's band density: keys at 1 and 5 (typed 0.5).
open_row "Background" "Outside: Bands"
open_row "Background/Outside: Bands" "Band Density"
insert_key "Background/Outside: Bands/Band Density" 1
insert_key "Background/Outside: Bands/Band Density" 5
wait_keys "Background/Outside: Bands/Band Density" "1=0.05,5=0.05" "no keys on the band density"
# A typed value changes a value, not the colouring's list of parameters: the rows, the row chosen and
# its selected key (so the float key editor) stay.
rows_shown() { grep '^timeline\.row\.' "$probe" | cut -f1,2 | sort; }
rows_before=$(rows_shown)
focus_before=$(value timeline.focus)
[ "$(row_of "Background/Outside: Bands/Band Density")" = "$focus_before" ] || fail "the band density is not the chosen row"
type_value 0.5
wait_keys "Background/Outside: Bands/Band Density" "1=0.05,5=0.5" "the typed density did not reach the key"
probe_turns 2
[ "$(rows_shown)" = "$rows_before" ] || fail "the typed value changed the timeline's rows"
[ "$(value timeline.focus)" = "$focus_before" ] || fail "the typed value moved the chosen row to $(value timeline.focus)"
[ "$(value timeline.editor)" = 6 ] || fail "the typed value dropped the key's selection (editor $(value timeline.editor))"
xdotool mousemove --sync 700 600
settled_shot timeline
# Each key shows the key mark of the animated controls' indicator, an orange diamond.
read -r kx ky <<<"$(grid_point "$(row_of "Background/Outside: Bands/Band Density")" 1)"
/usr/bin/python3 -c 'import sys; from PIL import Image; r, g, b = Image.open(sys.argv[1]).convert("RGB").getpixel((int(sys.argv[2]), int(sys.argv[3]))); sys.exit(0 if abs(r - 0xE0) + abs(g - 0xA0) + abs(b - 0x20) < 40 else 1)' \
  "$output/timeline.png" "$kx" "$ky" || fail "the key at frame 1 does not show the key mark at $kx $ky"

# A drag of the density's key at 5 to frame 4, in several moves: the key moves, one undo step.
read -r index count <<<"$(value history)"
row=$(row_of "Background/Outside: Bands/Band Density")
read -r x5 y5 <<<"$(grid_point "$row" 5)"
read -r x4 y4 <<<"$(grid_point "$row" 4)"
xdotool mousemove --sync "$x5" "$y5" click 1
xdotool mousemove --sync "$x5" "$y5" mousedown 1
for step in 1 2 3 4; do xdotool mousemove --sync $((x5 + (x4 - x5) * step / 4)) "$y5"; done
xdotool mouseup 1
wait_keys "Background/Outside: Bands/Band Density" "1=0.05,4=0.5" "the drag did not move the key to frame 4"
read -r after_index after_count <<<"$(value history)"
[ "$after_index" = $((index + 1)) ] || fail "the drag made $((after_index - index)) undo steps, not one"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+z
wait_keys "Background/Outside: Bands/Band Density" "1=0.05,5=0.5" "Undo did not put the key back at frame 5"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+y
wait_keys "Background/Outside: Bands/Band Density" "1=0.05,4=0.5" "Redo did not move the key again"

# Played back in the fractal window: frame 1 is the picture from before, frame 4 (the keys' end) and
# frame 2 (between the keys) others.
xdotool windowactivate --sync "$window"
for frame in 2 3 4; do
  xdotool key --clearmodifiers ctrl+period
  wait_value frame "$frame" "Ctrl+. did not step to frame $frame"
done
wait_value status0 " Completed" "frame 4 did not complete"
shot frame4
check differs frame4 "$WORKDIR/still-display.png"
display_of frame4
for frame in 3 2; do
  xdotool key --clearmodifiers ctrl+comma
  wait_value frame "$frame" "Ctrl+, did not step to frame $frame"
done
wait_value status0 " Completed" "frame 2 did not complete"
shot frame2
check differs frame2 "$WORKDIR/still-display.png"
check differs frame2 "$WORKDIR/frame4-display.png"
xdotool key --clearmodifiers ctrl+comma
wait_value frame 1 "Ctrl+, did not step to frame 1"
wait_value status0 " Completed" "frame 1 did not complete"
shot_until same frame1 "$WORKDIR/still-display.png"

# The outside colouring's solid colour: keys at 1 and 5, both selected (the second with Ctrl). Alt+V
# opens Select Color with its opacity part: an opacity typed there and Cancel leave the keys and the
# undo history alone; typed again and OK, both keys take it in one undo step ("timeline-colour").
solid="Background/Outside: Bands/Solid Color"
open_row "Background/Outside: Bands" "Solid Color"
insert_key "$solid" 1
insert_key "$solid" 5
wait_keys "$solid" "1=4278190080,5=4278190080" "no opaque black keys on the solid colour"
read -r x y <<<"$(grid_point "$(row_of "$solid")" 1)"
xdotool mousemove --sync "$x" "$y" keydown ctrl click 1 keyup ctrl
wait_value timeline.editor 8 "the solid colour's keys do not show the colour key editor"
select_color() {  # KEY [click]: the opacity typed into Select Color, which KEY then closes; opened by
  # Alt+V, or by a click on the key's colour
  if [ "${2:-}" = click ]; then
    read -r vx vy vw vh <<<"$(fields timeline.value)"
    [ -n "$vh" ] || fail "the colour key editor shows no colour"
    xdotool mousemove --sync $((vx + vw / 2)) $((vy + vh / 2)) click 1
  else
    xdotool key --clearmodifiers alt+v
  fi
  wait_for sh -c "xdotool search --onlyvisible --name '^Select Color\$' >/dev/null" || fail "Alt+V opened no Select Color"
  xdotool key --clearmodifiers alt+o ctrl+a
  xdotool type --delay 5 128
  xdotool key --clearmodifiers "$1"
  wait_for sh -c "! xdotool search --onlyvisible --name '^Select Color\$' >/dev/null" || fail "$1 did not close Select Color"
  probe_turns 2
}
read -r index count <<<"$(value history)"
select_color Escape
[ "$(keys_of "$solid")" = "1=4278190080,5=4278190080" ] || fail "Cancel changed the keys to $(keys_of "$solid")"
[ "$(value history)" = "$index $count" ] || fail "Cancel changed the undo history to $(value history)"
select_color Return
wait_keys "$solid" "1=2147483648,5=2147483648" "the opacity chosen in Select Color did not reach both keys"
read -r after_index after_count <<<"$(value history)"
[ "$after_index" = $((index + 1)) ] || fail "Select Color's OK made $((after_index - index)) undo steps, not one"
xdotool mousemove --sync 700 600
settled_shot timeline-colour

# Floated out of the dock bar, its caption dragged into the middle of the screen, the Timeline keeps a
# single selected colour key (the colour key editor) through Select Color opened from the key and
# cancelled, then opened again by its letter and closed with OK, then by a click on the colour, and
# while the main window takes the activation ("timeline-floating").
read -r px py pw ph expanded <<<"$(fields tool.TTimelineToolForm)"
xdotool mousemove --sync $((px + 60)) $((py + 8)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $((px + 60 - step * 50)) $((py + 8 - step * 10)); done
xdotool mouseup 1
wait_for sh -c "grep -q '^floating\.TTimelineToolForm	.* 1\$' '$probe'" || fail "the drag did not float the Timeline"
timeline=$(find_window '^Timeline') || fail "the floating Timeline window does not show"
wait_row "$solid" "the floating Timeline closed the rows that were open"
read -r x y <<<"$(grid_point "$(row_of "$solid")" 1)"
xdotool mousemove --sync "$x" "$y" click 1
wait_value timeline.editor 8 "a click on a colour key of the floating Timeline does not show the colour key editor"
key_kept() {  # WHAT
  probe_turns 2
  [ "$(value timeline.editor)" = 8 ] || fail "$1 dropped the key's selection (editor $(value timeline.editor))"
  [ "$(value timeline.focus)" = "$(row_of "$solid")" ] || fail "$1 moved the chosen row to $(value timeline.focus)"
}
# Select Color gives the keyboard back to the Timeline as it closes: Alt+V opens it again.
focus_kept() {  # WHAT
  [ -n "$(value focus)" ] || fail "no widget has the keyboard focus after $1"
}
select_color Escape
key_kept "Select Color's Cancel"
focus_kept "Select Color's Cancel"
select_color Return
key_kept "Select Color's OK"
focus_kept "Select Color's OK"
select_color Escape click
key_kept "Select Color opened by a click and cancelled"
focus_kept "Select Color opened by a click and cancelled"
xdotool windowactivate --sync "$window"
wait_for sh -c "[ \"\$(xdotool getactivewindow)\" = '$window' ]" || fail "the main window did not take the activation"
key_kept "the main window's activation"
xdotool mousemove --sync 700 600
settled_shot timeline-floating
