#!/usr/bin/env bash
# The browser's edit commands in Zv5, on a private Xvfb display with openbox:
# - in the browser window, F2, a new name and Enter rename a file in place, in the icon view (the
#   Thumbnails style) and in the Details list, and the window stays in its folder; a file copied and
#   pasted into its own folder comes as "Copy of" its name, and its rename right after reaches the disk;
# - after Cut of a file, the Edit menu's Paste is disabled while the file's own folder is the target;
# - the browser window's Find Entries, searching colourings, shows " 12 coloring algorithm(s) found"
#   whole in its status bar, its panel widened beyond its own 180 pixels for it;
# - New Fractal's "Select Formula" dialog opens Find Entries (Ctrl+F) above it; the dialog takes input,
#   a chosen result shows its file and entry in the browse dialog, and Escape closes the find dialog
#   and leaves the browse dialog open.
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/browse_edit.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=browse_edit.sh
. "$here/fractal_session.sh"

params="$WORKDIR/params"
mkdir -p "$params/Sub"
whole_set "$params/first.zpr" "First" 320 240 64
whole_set "$params/second.zpr" "Second" 320 240 64
"$driver" config-set Folder Parameter "$params" >/dev/null
# Twelve colourings from textbook mathematics, each a constant index, beside the parameter sets.
for i in $(seq 0 11); do printf 'Flat%d {\nfinal:\n  #index = %d / 12\n}\n\n' "$i" "$i"; done >"$params/Flat.zcl"
"$driver" config-set Fractal NewAction 0 >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null
. "$here/browse_helpers.sh"

# window_item NAME: the centre of the browser window's list item.
window_item() {
  awk -F'\t' -v name="$1" '$1 == "window.item" && $2 == name { split($3, r, " "); print r[1] + r[3] / 2, r[2] + r[4] / 2; exit }' "$probe"
}
wait_item() {  # NAME WHAT
  for _ in $(polls); do [ -n "$(window_item "$1")" ] && return 0; sleep 0.1; done
  fail "$2"
}
# rename_with_enter OLD NEW: selects OLD with a click, F2, types NEW, Enter.
item_selected() { awk -F'\t' -v name="$1" '$1 == "window.item" && $2 == name { print $4 }' "$probe" | grep -qx 1; }
rename_with_enter() {
  wait_item "$1" "the browser shows no '$1'"
  # shellcheck disable=SC2046
  xdotool mousemove $(window_item "$1") click 1
  wait_for item_selected "$1" || fail "a click did not select '$1'"
  xdotool key --clearmodifiers F2
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$2"
  xdotool key --clearmodifiers Return
  wait_item "$2" "Enter did not rename '$1' to '$2'"
  [ -z "$(window_item "$1")" ] || fail "'$1' is still listed after its rename"
  [ "$(value window.path)" = "$params" ] || fail "Enter opened '$(value window.path)' instead of renaming"
  [ -e "$params/$2" ] || fail "'$2' is not on disk"
}

start
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
wait_value window.path "$params" "File > Browse did not show the parameter library"
wait_value window.style 0 "the browser does not start in the Thumbnails style"

# ---- Rename in the icon view, then in the Details list.
rename_with_enter first.zpr renamed.zpr
settle --save "$output/renamed-icons.png" >/dev/null || fail "the screen did not settle"
# A file copied and pasted into its own folder comes as "Copy of" its name, and renamed at once the copy
# reaches the disk under its new name.
xdotool key --clearmodifiers ctrl+c ctrl+v
wait_item "Copy of renamed.zpr" "Ctrl+C, Ctrl+V made no 'Copy of renamed.zpr'"
[ -e "$params/Copy of renamed.zpr" ] || fail "the pasted copy is not on disk"
rename_with_enter "Copy of renamed.zpr" pasted.zpr
[ ! -e "$params/Copy of renamed.zpr" ] || fail "the renamed copy kept its old name on disk"
details_style window
rename_with_enter second.zpr other.zpr
settle --save "$output/renamed-details.png" >/dev/null || fail "the screen did not settle"
if grep -q "commitData called with an editor" "$WORKDIR/program.log"; then
  fail "an editor was committed to a view that did not open it"
fi

# ---- Cut a file: Paste into its own folder is not offered, in the Edit menu as anywhere.
# shellcheck disable=SC2046
xdotool mousemove $(window_item other.zpr) click 1
xdotool key --clearmodifiers ctrl+x
wait_value window.paste 0 "Paste is offered into the folder the file was cut from"
xdotool key --clearmodifiers alt+e
settle --save "$output/edit-menu-after-cut.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers Escape
# The menu has gone, and with it its hold on the mouse: a click sooner could go to the closing menu.
wait_for sh -c "! grep -q '^popup	' '$probe'" || fail "Escape kept the Edit menu"
# On the folder "Sub" it is.
# shellcheck disable=SC2046
xdotool mousemove $(window_item Sub) click 1
wait_value window.paste 1 "Paste is not offered into another folder"

# ---- Find Entries from the browser window: the colourings beside the parameter sets, and their count
# whole in the status bar.
xdotool key --clearmodifiers ctrl+f
wait_for find_window '^Find ' || fail "Ctrl+F showed no find dialog"
xdotool windowactivate --sync "$(find_window '^Find ')"
# The type box: Parameter, Gradient, Transformation, Formula, Coloring.
xdotool key --clearmodifiers alt+o Down Down Down Down
wait_value find "Find Coloring Algorithms" "the type box did not choose colourings"
xdotool key --clearmodifiers alt+t Return
wait_for sh -c "awk -F'\t' '\$1 == \"find.count\" { print \$2 }' '$probe' | grep -qx ' 12 coloring algorithm(s) found'" ||
  fail "Find Now did not count the twelve colourings ($(grep '^find.count' "$probe"))"
settle --save "$output/find-colorings.png" >/dev/null || fail "the screen did not settle"
read -r shown needed <<<"$(awk -F'\t' '$1 == "find.count" { print $3 }' "$probe")"
[ "$shown" -ge "$needed" ] || fail "the count's panel is $shown pixels wide, its text needs $needed"
xdotool key --clearmodifiers Escape
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true

# ---- Find Entries from the modal "Select Formula" dialog.
start
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+n
wait_value dialog "Select Formula" "New Fractal showed no browse dialog"
wait_value browse.path "$docs" "the open dialog did not start in the formula folder"
xdotool key --clearmodifiers ctrl+f
for _ in $(polls); do [ -n "$(awk -F'\t' '$1 == "find" { print $2 }' "$probe")" ] && break; sleep 0.1; done
[ -n "$(awk -F'\t' '$1 == "find" { print $2 }' "$probe")" ] || fail "Ctrl+F showed no find dialog"
find_window '^Find ' >/dev/null || fail "the find dialog is not on the screen"
xdotool windowactivate --sync "$(find_window '^Find ')"
# Typed into the dialog above the modal one: Find Now (Enter) lists the formula.
xdotool type --delay 5 "Mandel"
xdotool key --clearmodifiers Return
for _ in $(polls); do awk -F'\t' '$1 == "find.item" { print $2 }' "$probe" | grep -qx Mandelbrot && break; sleep 0.1; done
awk -F'\t' '$1 == "find.item" { print $2 }' "$probe" | grep -qx Mandelbrot || fail "Find Now found no Mandelbrot"
read -r fx fy fw fh <<<"$(awk -F'\t' '$1 == "find.item" && $2 == "Mandelbrot" { print $3; exit }' "$probe")"
xdotool mousemove $((fx + 20)) $((fy + fh / 2)) click 1
wait_value browse.path "$docs/Builtin.zfm" "the chosen result did not show its file"
settle --save "$output/find-entries.png" >/dev/null || fail "the screen did not settle"
xdotool key --clearmodifiers Escape
for _ in $(polls); do [ -z "$(awk -F'\t' '$1 == "find" { print $2 }' "$probe")" ] && break; sleep 0.1; done
[ -z "$(awk -F'\t' '$1 == "find" { print $2 }' "$probe")" ] || fail "Escape did not close the find dialog"
[ "$(value dialog)" = "Select Formula" ] || fail "Escape in the find dialog closed the browse dialog"
xdotool key --clearmodifiers Escape
wait_value dialog "" "Escape kept the browse dialog"
echo "$script: passed"
