#!/usr/bin/env bash
# The browser window's menus and keys as a user meets them in Zv5, on a private Xvfb display with
# openbox:
# - the View menu (Alt+V) holds the five view styles, File Types, Library Only (checked while the
#   library alone shows) and Refresh; its Library Only and Ctrl+L switch the library; each view
#   style's letter switches to it;
# - in the Details style, My Computer's Total Size and Free Space stand right-aligned in their columns;
# - F5 brings the selected file back selected, and Cut stays enabled (its button looks as before); the
#   main window's status bar counts the selection;
# - a right click on the list's empty space shows a pop-up without Open;
# - a folder renamed in place in the tree (F2, a name, Enter) is the folder the window then shows, its
#   node selected;
# - in New Fractal's "Select Formula", Enter opens the list's first item, which has the focus frame.
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/browse_menus.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=browse_menus.sh
. "$here/fractal_session.sh"

params="$WORKDIR/params"
mkdir -p "$params/Sub"
whole_set "$params/first.zpr" "First" 320 240 64
whole_set "$params/second.zpr" "Second" 320 240 64
whole_set "$params/Sub/inner.zpr" "Inner" 320 240 64
"$driver" config-set Folder Parameter "$params" >/dev/null
"$driver" config-set Fractal NewAction 0 >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null
. "$here/browse_helpers.sh"

pixels() { /usr/bin/python3 "$here/check_browser.py" "$@" || fail "$(basename "$2"): the pixels differ from what the step shows"; }
items_in_order() { popup_items | tr '\n' '|'; }
# window_item NAME: the centre of the browser window's list item.
window_item() {
  awk -F'\t' -v name="$1" '$1 == "window.item" && $2 == name { split($3, r, " "); print r[1] + r[3] / 2, r[2] + r[4] / 2; exit }' "$probe"
}
edits_like() {  # PATTERN WHAT: until the window's Cut, Copy, Paste, Delete and Rename states match
  for _ in $(polls); do
    # shellcheck disable=SC2053
    [[ "$(value window.edits)" == $1 ]] && return 0
    sleep 0.1
  done
  fail "$2 (the edit commands are '$(value window.edits)')"
}
view_menu() {  # the window's View menu, open
  xdotool key --clearmodifiers alt+v
  wait_popup Browser.View.Details "Alt+V showed no View menu"
}
close_popup() {
  xdotool key --clearmodifiers Escape
  for _ in $(polls); do [ -z "$(popup_items)" ] && return 0; sleep 0.1; done
  fail "Escape did not close the menu"
}

start
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
wait_value window.path "$params" "File > Browse did not show the parameter library"
wait_value window.library 1 "the browser does not start with the library alone"

# ---- The View menu: its items in order, Library Only checked; "o" and Ctrl+L switch the library.
view_menu
[ "$(items_in_order)" = "*Browser.View.Thumbnails|Browser.View.LargeIcons|Browser.View.SmallIcons|Browser.View.List|Browser.View.Details|File T&ypes|*Browser.LibraryOnly|Browser.View.Refresh|" ] ||
  fail "the View menu holds $(items_in_order)"
settle --save "$output/view-menu.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers o
wait_value window.library 0 "the View menu's Library Only did not show the whole computer"
wait_node window / 4 1 "the tree does not show the computer's drives"
view_menu
popup_items | grep -qx "Browser.LibraryOnly" || fail "Library Only is still checked: $(items_in_order)"
close_popup
xdotool key --clearmodifiers ctrl+l
wait_value window.library 1 "Ctrl+L did not show the library alone"

# ---- Each view style by its letter in the View menu, Details last; there My Computer's sizes stand
# right-aligned. Thumbnails first: a switch to or from them fills the list again, which is over long
# before the location box is used.
for pick in t:0 a:1 m:2 l:3 d:4; do
  view_menu
  xdotool key --clearmodifiers "${pick%%:*}"
  wait_value window.style "${pick#*:}" "the View menu's letter ${pick%%:*} did not switch to view style ${pick#*:}"
done
read -r x y w h <<<"$(value window.location)"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "My Computer"
# What was typed stands alone in the box: nothing put the old path back beside it meanwhile.
wait_value window.locationtext "My Computer" "the location box holds what was typed beside something else"
xdotool key --clearmodifiers Return
wait_value window.view 1 "the location box did not show My Computer"
for _ in $(polls); do [ -n "$(window_item /)" ] && break; sleep 0.1; done
settle --save "$output/computer.png" >/dev/null || fail "the screen did not settle"
row_y=$(awk -F'\t' '$1 == "window.item" && $2 == "/" { split($3, r, " "); print r[2], r[4]; exit }' "$probe")
read -r ry rh <<<"$row_y"
[ -n "${rh:-}" ] || fail "My Computer lists no /"
for column in "Total Size" "Free Space"; do
  read -r cx _ cw _ <<<"$(awk -F'\t' -v c="$column" '$1 == "window.column" && $2 == c { print $3; exit }' "$probe")"
  [ -n "${cw:-}" ] || fail "the header shows no $column"
  pixels right-aligned "$output/computer.png" "$cx" "$ry" "$cw" "$rh"
done

# ---- F5 keeps the selection and what can be done with it.
xdotool key --clearmodifiers ctrl+l
wait_value window.path "$params" "Ctrl+L did not go back to the library"
for _ in $(polls); do [ -n "$(window_item first.zpr)" ] && break; sleep 0.1; done
# shellcheck disable=SC2046
xdotool mousemove $(window_item first.zpr) click 1
edits_like "11?11" "a click on first.zpr did not enable Cut, Copy, Delete and Rename"
settle --save "$output/selected.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers F5
# The refresh has run once the list was filled again: the probe turns twice more.
probe_turns 3
awk -F'\t' '$1 == "window.item" && $2 == "first.zpr" { print $4 }' "$probe" | grep -qx 1 ||
  fail "F5 did not bring the selection back"
edits_like "11?11" "after F5 the selected file can no longer be cut, copied or deleted"
# The main window's status bar counts the selection.
awk -F'\t' '$1 == "mainstatus" { print $2 }' "$probe" | grep -qx " 1 item(s) selected" ||
  fail "the main window's status bar shows '$(awk -F'\t' '$1 == "mainstatus"' "$probe")'"
settle --save "$output/refreshed.png" >/dev/null || fail "the screen did not settle"
read -r bx by bw bh _ <<<"$(awk -F'\t' '$1 == "window.button" && $2 == "CutButton" { print $3; exit }' "$probe")"
pixels same "$output/selected.png" "$output/refreshed.png" "$bx" "$by" "$bw" "$bh"

# ---- A right click on the list's empty space: no Open.
read -r lx ly lw lh <<<"$(value window.listrect)"
xdotool mousemove $((lx + lw - 30)) $((ly + lh - 30)) click 3
wait_popup Browser.Refresh "a right click on the list showed no pop-up"
popup_items | grep -qxE -- "-?Browser.Open" && fail "the pop-up over empty space offers Open: $(items_in_order)"
settle --save "$output/empty-space-popup.png" >/dev/null || fail "the screen did not settle"
close_popup

# ---- Rename in the tree: the window goes to the renamed folder.
# shellcheck disable=SC2046
xdotool mousemove $(node_centre window "$params/Sub") click 1
wait_value window.path "$params/Sub" "a click on Sub did not show it"
xdotool key --clearmodifiers F2
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "Renamed"
xdotool key --clearmodifiers Return
for _ in $(polls); do [ -d "$params/Renamed" ] && break; sleep 0.1; done
[ -d "$params/Renamed" ] || fail "Enter did not rename Sub"
wait_value window.path "$params/Renamed" "the window did not go to the renamed folder"
wait_item_shown() { for _ in $(polls); do [ -n "$(window_item inner.zpr)" ] && return 0; sleep 0.1; done; fail "$1"; }
wait_item_shown "the renamed folder's file is not listed"
settle --save "$output/renamed-node.png" >/dev/null || fail "the screen did not settle"
# shellcheck disable=SC2046
# shellcheck disable=SC2046
pixels highlighted "$output/renamed-node.png" $(node_field window "$params/Renamed" 3)

# ---- Select Formula: Enter opens the item with the focus frame.
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+n
wait_value dialog "Select Formula" "New Fractal showed no browse dialog"
wait_value browse.path "$docs" "the open dialog did not start in the formula folder"
for _ in $(polls); do [ -n "$(awk -F'\t' '$1 == "browse.item" { print $2; exit }' "$probe")" ] && break; sleep 0.1; done
first=$(awk -F'\t' '$1 == "browse.item" { print $2; exit }' "$probe")
[ -n "$first" ] || fail "the formula folder lists nothing"
settle --save "$output/select-formula.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers Return
wait_value browse.path "$docs/$first" "Enter did not open '$first'"
settle --save "$output/select-formula-entered.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers Escape
wait_value dialog "" "Escape kept the browse dialog"
echo "$script: passed"
