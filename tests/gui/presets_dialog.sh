#!/usr/bin/env bash
# The layer presets dialog in Zv5, on a private Xvfb display with openbox, as a user drags its rows: a
# row dropped onto another row takes that row's place, in the middle of the row or near its top edge
# alike, and no preset is lost or doubled; a drop on empty space moves nothing; OK writes the new order.
# The dialog comes back where it was left. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/presets_dialog.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=presets_dialog.sh
. "$here/fractal_session.sh"
open_default_set_at_start

presets="$XDG_DATA_HOME/zarvex-orbita/System/Layer Presets.zps"
mkdir -p "$(dirname "$presets")"
for name in Alpha Beta Gamma Delta; do
  printf '%s {\nlayer:\n  caption="%s" opacity=100\n}\n\n' "$name" "$name"
done >"$presets"

ZV_PROBE_WIDGETS=PresetsForm ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"

list() { awk -F'\t' '$1 == "w.PresetsForm.List" { print $3 }' "$probe"; }
wait_list() {  # ROWS WHAT
  for _ in $(polls); do [ "$(list)" = "$1" ] && return 0; sleep 0.1; done
  fail "$2 (the list shows '$(list)', not '$1')"
}
open_dialog() {  # ROWS
  read -r bx by bw bh <<<"$(value fractaltool.AddButton)"
  xdotool mousemove --sync $((bx + bw - 4)) $((by + bh / 2)) click 1
  wait_for sh -c "grep -q '^menuitem\.D&efine\.\.\.	' '$probe'" || fail "the Add button's arrow opened no menu with Define..."
  read -r ix iy iw ih <<<"$(value "menuitem.D&efine...")"
  xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
  dialog=$(find_window '^Edit Layer Presets$') || fail "Define... opened no presets dialog"
  wait_list "$1" "the dialog does not list the presets in file order"
}
# Drags row FROM to the point DY pixels below the top of row TO, in steps, as a hand does.
drag_row() {  # FROM TO DY
  local fx fy fw fh tx ty step
  read -r fx fy fw fh <<<"$(value "w.PresetsForm.List.row$1")"
  read -r tx ty _ _ <<<"$(value "w.PresetsForm.List.row$2")"
  glide_row $((fx + fw / 2)) $((fy + fh / 2)) $((ty + $3))
}
# Presses at X Y, leaves sideways so that the drag starts whatever the distance to go, then goes to
# Y2 and stays over it for a few moves before letting go.
glide_row() {  # X Y Y2
  local step
  xdotool mousemove --sync "$1" "$2" mousedown 1
  for step in 5 10 15 20 25 30; do xdotool mousemove --sync $(($1 + step)) "$2"; done
  for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $(($1 + 30)) $(($2 + ($3 - $2) * step / 8)); done
  for step in 25 20 15; do xdotool mousemove --sync $(($1 + step)) "$3"; done
  xdotool mouseup 1
  probe_turns 2
}

open_dialog "*>Alpha|Beta|Gamma|Delta"
# Alpha dropped in the middle of Gamma takes Gamma's place.
drag_row 0 2 12
wait_list "Beta|Gamma|*>Alpha|Delta" "Alpha dropped onto Gamma did not take its place"
# Dropped just below the top edge of Delta it takes Delta's place too, and Delta stays.
drag_row 2 3 3
wait_list "Beta|Gamma|Delta|*>Alpha" "Alpha dropped near Delta's top edge did not take its place"
shot dragged
# Below the last row there is no row to take the place of.
read -r lx ly lw lh <<<"$(value w.PresetsForm.List | cut -d' ' -f2-5)"
read -r fx fy fw fh <<<"$(value w.PresetsForm.List.row3)"
glide_row $((fx + fw / 2)) $((fy + fh / 2)) $((ly + lh - 10))
wait_list "Beta|Gamma|Delta|*>Alpha" "a drop below the rows moved a preset"

# The dialog moved elsewhere, then OK: the file holds the new order, each preset once.
xdotool windowmove --sync "$dialog" 120 140
read -r left top < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
xdotool windowactivate --sync "$dialog" key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Edit Layer Presets\$'" || fail "Enter did not close the dialog"
order=$(sed -n 's/^  caption="\([^"]*\)".*/\1/p' "$presets" | paste -sd'|')
[ "$order" = "Beta|Gamma|Delta|Alpha" ] || fail "the preset file holds '$order', not 'Beta|Gamma|Delta|Alpha'"

# Opened again, the dialog stands where it was left.
open_dialog "*>Beta|Gamma|Delta|Alpha"
read -r again_left again_top < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
[ "$again_left $again_top" = "$left $top" ] || fail "the dialog opened at $again_left $again_top, not where it was left ($left $top)"
shot reopened
xdotool windowactivate --sync "$dialog" key --clearmodifiers Escape
echo "$script: passed"
