#!/usr/bin/env bash
# The browser's tree and the dialogs' kind in Zv5, on a private Xvfb display with openbox:
# - New Fractal's "Select Formula" dialog: the tree's pop-up on a folder has no Open, and its New
#   submenu offers a folder and a formula file only; the dialog stays "Select Formula" with its filter,
#   and no file of another kind appears;
# - a browser window keeps a folder open when another node is selected and F5 pressed, and when a file
#   beside that folder is renamed from a second browser window: the first window's tree shows the new
#   name, and the folder is still open.
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/browse_tree.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=browse_tree.sh
. "$here/fractal_session.sh"

params="$WORKDIR/params"
mkdir -p "$params/Sub"
whole_set "$params/first.zpr" "First" 320 240 64
whole_set "$params/Sub/inner.zpr" "Inner" 320 240 64
whole_set "$params/Sub/second.zpr" "Second" 320 240 64
"$driver" config-set Folder Parameter "$params" >/dev/null
"$driver" config-set Fractal NewAction 0 >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null
. "$here/browse_helpers.sh"

# ---- The dialog's pop-up: New offers its own kind only, and the dialog keeps its kind.
start
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+n
wait_value dialog "Select Formula" "New Fractal showed no browse dialog"
wait_value browse.path "$docs" "the open dialog did not start in the formula folder"
# The formula folder's own node, selected and closed.
wait_node browse "$docs" 4 0 "the tree shows no formula folder"
# shellcheck disable=SC2046
xdotool mousemove $(node_centre browse "$docs") click 3
wait_popup "&New" "the tree's pop-up did not open"
popup_items | grep -qx -- "-\?Browser.Open" && fail "the tree's pop-up offers Open"
settle --save "$output/tree-popup.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers n
wait_popup Browser.New.Folder "the New submenu did not open"
[ "$(popup_items | tr '\n' '|')" = "Browser.New.Folder|Browser.New.Formula|" ] ||
  fail "the dialog's New offers $(popup_items | tr '\n' '|')"
settle --save "$output/dialog-new-submenu.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers Escape Escape
no_popup() { [ -z "$(popup_items)" ]; }
wait_for no_popup || fail "Escape Escape did not close the pop-up menus"
[ "$(value dialog)" = "Select Formula" ] || fail "the dialog became '$(value dialog)'"
[ "$(value browse.filter)" = "Formula" ] || fail "the dialog's filter became '$(value browse.filter)'"
[ -z "$(find "$docs" -name 'New *')" ] || fail "the dialog made $(find "$docs" -name 'New *')"
xdotool key --clearmodifiers Escape
wait_value dialog "" "Escape kept the browse dialog"

# ---- A browser window keeps Sub open across F5 and a rename made in another browser window.
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
wait_value window.path "$params" "File > Browse did not show the parameter library"
wait_node window "$params/Sub" 4 0 "the library shows no folder Sub"
# shellcheck disable=SC2046
xdotool mousemove $(node_centre window "$params/Sub") click 1
wait_value window.path "$params/Sub" "a click on Sub did not show it"
xdotool key --clearmodifiers Right
wait_node window "$params/Sub" 4 1 "Right did not open Sub"
# shellcheck disable=SC2046
xdotool mousemove $(node_centre window "$params/first.zpr") click 1
wait_value window.path "$params/first.zpr" "a click on first.zpr did not show it"
xdotool key --clearmodifiers F5
# The refresh has run once the list was filled again: the probe turns twice more.
probe_turns 3
[ "$(node_field window "$params/Sub" 4)" = 1 ] || fail "F5 closed the folder Sub"
settle --save "$output/after-refresh.png" >/dev/null || fail "the screen did not settle"

# A second browser window renames first.zpr in the library folder, which holds Sub.
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
for _ in $(polls); do [ "$(value browser | wc -l)" = 2 ] && break; sleep 0.1; done
[ "$(value browser | wc -l)" = 2 ] || fail "Ctrl+B did not open a second browser window"
first=$(awk -F'\t' -v path="$params/Sub" '$1 == "window.node" && $3 == path && $5 == 1 { print $2; exit }' "$probe")
[ -n "$first" ] || fail "no window has Sub open"
second=$((3 - first))
# shellcheck disable=SC2046
xdotool mousemove $(node_centre window "$params" "$second") click 1
for _ in $(polls); do
  awk -F'\t' -v path="$params" '$1 == "window.path" && $2 == path' "$probe" | grep -q . && break
  sleep 0.1
done
window_item() {  # NAME: the centre of a browser window's list item, and whether it is selected
  awk -F'\t' -v name="$1" '$1 == "window.item" && $2 == name { split($3, r, " "); print r[1] + r[3] / 2, r[2] + r[4] / 2, $4; exit }' "$probe"
}
for _ in $(polls); do [ -n "$(window_item first.zpr)" ] && break; sleep 0.1; done
read -r ix iy selected <<<"$(window_item first.zpr)"
[ -n "${iy:-}" ] || fail "the second window does not list first.zpr"
xdotool mousemove "$ix" "$iy" click 1
item_selected() { local chosen; read -r _ _ chosen <<<"$(window_item "$1")"; [ "$chosen" = 1 ]; }
wait_for item_selected first.zpr || fail "the click did not select first.zpr"
xdotool key --clearmodifiers F2
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "renamed.zpr"
xdotool key --clearmodifiers Return
wait_for test -e "$params/renamed.zpr" || fail "the rename in the second window did not happen"
wait_node window "$params/renamed.zpr" 4 0 "the first window's tree does not show the renamed file" "$first"
[ -z "$(node_field window "$params/first.zpr" 4 "$first")" ] || fail "the first window still shows first.zpr"
[ "$(node_field window "$params/Sub" 4 "$first")" = 1 ] || fail "the change from the other window closed Sub"
settle --save "$output/after-other-window.png" >/dev/null || fail "the screen did not settle"
echo "$script: passed"
