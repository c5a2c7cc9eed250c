#!/usr/bin/env bash
# A message box above the Find Entries dialog, in Zv5 on a private Xvfb display with openbox: the find
# dialog stays on top of the program's windows, so a box asked for while it shows must stay on top too,
# or it opens behind it and, being modal, holds the program while nobody sees it. The browser window's
# Find Entries finds two parameter sets; one file is deleted by another program, F5 refreshes the
# browser, and its result is clicked; the browser's
# "Cannot find the file or folder" box must be the top window and show whole where the find dialog
# lies under it. Enter answers it, and Find Now again finds the one set left.
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/browse_find_message.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=browse_find_message.sh
. "$here/fractal_session.sh"

params="$WORKDIR/params"
mkdir -p "$params"
# Two sets of the whole Mandelbrot set, told apart by their entry names, which the results show.
for name in Kept Gone; do
  whole_set "$params/${name,}.zpr" "$name" 320 240 64
  sed -i "1s/^Whole {/$name {/" "$params/${name,}.zpr"
done
"$driver" config-set Folder Parameter "$params" >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null
. "$here/browse_helpers.sh"

# found_item ENTRY: the centre of the find dialog's result of that entry.
found_item() {
  awk -F'\t' -v name="$1" '$1 == "find.item" && $2 == name { split($3, r, " "); print r[1] + 20, r[2] + r[4] / 2; exit }' "$probe"
}

start
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
wait_value window.path "$params" "File > Browse did not show the parameter library"
xdotool key --clearmodifiers ctrl+f
find=$(find_window '^Find ') || fail "Ctrl+F showed no find dialog"
read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
# The dialog over the middle of the screen, where the program's message boxes open.
read -r fw fh <<<"$(xdotool getwindowgeometry --shell "$find" | awk -F= '$1 == "WIDTH" || $1 == "HEIGHT" { printf "%s ", $2 }')"
xdotool windowmove --sync "$find" $(((screen_w - fw) / 2)) $(((screen_h - fh) / 2))
xdotool windowactivate --sync "$find"
xdotool key --clearmodifiers alt+t Return
wait_for sh -c "awk -F'\t' '\$1 == \"find.count\" { print \$2 }' '$probe' | grep -qx ' 2 parameter set(s) found'" ||
  fail "Find Now did not find the two sets ($(grep '^find.count' "$probe"))"
settle --save "$output/found.png" >/dev/null || fail "the screen did not settle"

# A click on a result shows its set in the browser.
# shellcheck disable=SC2046
xdotool mousemove $(found_item Kept) click 1
wait_value window.path "$params/kept.zpr" "clicking a result did not show its set"

# ---- The file of the other result goes; a click on that result asks about the missing file.
rm "$params/gone.zpr"
# A file deleted by another program is announced to no window: the browser's tree still leads to it
# until F5 reads the folders again, as a user refreshes it.
gone_from_tree() { ! awk -F'\t' '$1 == "window.node" { print $3 }' "$probe" | grep -qx "$params/gone.zpr"; }
xdotool windowactivate --sync "$main" key --clearmodifiers F5
wait_for gone_from_tree || fail "F5 did not read the folder of the deleted file again"
[ -n "$(found_item Gone)" ] || fail "the results show no Gone"
# shellcheck disable=SC2046
xdotool mousemove $(found_item Gone) click 1
wait_value dialog "Error" "clicking the deleted set's result asked nothing"
grep -qx "button	OK	.*" "$probe" || fail "the box has no OK button"
box=$(find_window '^Error$') || fail "the box is not on the screen"
# The window manager stacks the box above the find dialog...
stacked_above() {
  local order
  order=$(xprop -root -notype _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  local i=0 at_box=-1 at_find=-1 id
  for id in $order; do
    [ $((id)) = $(("$box")) ] && at_box=$i
    [ $((id)) = $(("$find")) ] && at_find=$i
    i=$((i + 1))
  done
  [ "$at_find" -ge 0 ] && [ "$at_box" -gt "$at_find" ]
}
wait_for stacked_above ||
  fail "the box is stacked below the find dialog ($(xprop -root _NET_CLIENT_LIST_STACKING); box $box, find $find)"
# ...and shows whole where the find dialog lies under it: its icon, text and button on the screen.
read -r bx by bw bh <<<"$(value dialogrect)"
read -r fx fy fw fh <<<"$(awk -F'\t' '$1 == "find" { print $3 }' "$probe")"
if [ "$bx" -lt "$fx" ] || [ "$by" -lt "$fy" ] || [ $((bx + bw)) -gt $((fx + fw)) ] || [ $((by + bh)) -gt $((fy + fh)) ]; then
  fail "the box ($bx $by $bw $bh) does not lie over the find dialog ($fx $fy $fw $fh)"
fi
settle --save "$output/box-over-find.png" >/dev/null || fail "the screen did not settle"
/usr/bin/python3 "$here/check_shots.py" error-box "$output/box-over-find.png" "$bx" "$by" "$bw" "$bh" ||
  fail "the screenshot does not show the box above the find dialog"

# ---- Enter answers the box, and the program goes on: Find Now again finds the one set left.
xdotool key --clearmodifiers Return
wait_value dialog "" "Enter did not answer the box"
xdotool windowactivate --sync "$find" key --clearmodifiers alt+t Return
wait_for sh -c "awk -F'\t' '\$1 == \"find.count\" { print \$2 }' '$probe' | grep -qx ' 1 parameter set(s) found'" ||
  fail "Find Now after the box did not find the one set left ($(grep '^find.count' "$probe"))"
[ -z "$(found_item Gone)" ] || fail "the deleted set is still found"
settle --save "$output/after-box.png" >/dev/null || fail "the screen did not settle"
echo "$script: passed"
