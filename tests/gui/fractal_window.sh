#!/usr/bin/env bash
# The fractal window as a user meets it, on a private Xvfb display with openbox: Zv5 opens a fractal
# file (made by zvdriver zfr-write) and shows " Completed" with the pixels zfr-read gives; a Shift drag
# zooms (a new calculation); Ctrl+Z brings the earlier image back without calculating; Ctrl+E exports
# a PNG with the window's pixels; a typed name whose extension is then added asks before replacing an
# existing file; closing the modified window asks, and Cancel keeps it open. Screenshots go to
# OUTPUT_DIR.
#
#   tests/gui/fractal_window.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_window.sh
. "$here/fractal_session.sh"

"$driver" zfr-write "$docs/doc.zpr" Whole 320 240 "$docs/whole.zfr" --formulas "$docs" >/dev/null
"$driver" zfr-read "$docs/whole.zfr" "$WORKDIR/expected.png" --formulas "$docs" >/dev/null

ZV_PROBE_FILE="$probe" "$program" "$docs/whole.zfr" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title whole "the fractal window did not open"
wait_value status0 " Completed" "the window did not complete"
window=$(find_window '^Zarvex Orbita$')
shot_until same opened "$WORKDIR/expected.png"
[ "$(value history | cut -d' ' -f1)" = 0 ] || fail "a fresh window has undo steps"

# Keyboard pans (Ctrl+arrow, 10 pixels with Shift) merge into one undo step; they are the first thing
# done in the window, so its keys work before anything was clicked in it.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+Left ctrl+Left ctrl+shift+Up
wait_value history "1 2" "three keyboard pans in a window just opened did not make one undo step"
wait_value status0 " Completed" "the panned view did not complete"
xdotool key --clearmodifiers ctrl+z
wait_value history "0 2" "Ctrl+Z did not undo the pans"
wait_value status0 " Completed" "the view after undoing the pans is not complete"
shot_until same pans-undone "$WORKDIR/expected.png"
calculations=$(value calculations)

# Shift + drag is the zoom drag: 100 pixels up zooms by e about the down point.
read -r x y w h <<<"$(value display)"
cx=$((x + w / 2)) cy=$((y + h / 2 + 40))
xdotool mousemove --sync "$cx" "$cy" keydown shift mousedown 1
for step in 10 20 30 40 50 60 70 80 90 100; do xdotool mousemove --sync "$cx" $((cy - step)); probe_turns 1; done
wait_value status0 " Drag to zoom. Use Ctrl for fine adjustment, Esc to cancel." "the status bar does not show the zoom drag"
wait_value status1 " Factor: 2.72" "100 pixels up is not a factor of e"
shot dragging
xdotool mouseup 1 keyup shift
wait_value history "1 2" "the zoom made no undo step"
wait_value status0 " Completed" "the zoomed view did not complete"
[ "$(value calculations)" -gt "$calculations" ] || fail "the zoom started no calculation"
shot_until differs zoomed "$WORKDIR/expected.png"
[ "$(value modified)" = 1 ] || fail "the zoom did not mark the document modified"

# Ctrl+Z shows the earlier image at once, without a calculation.
wait_value calculating 0 "the zoomed view still calculates"
calculations=$(value calculations)
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+z
wait_value history "0 2" "Ctrl+Z did not step back"
wait_value status0 " Completed" "the undone view is not complete"
shot_until same undone "$WORKDIR/expected.png"
[ "$(value calculations)" = "$calculations" ] || fail "Undo calculated again ($calculations before, $(value calculations) after)"

# Ctrl+E: the name without extension gets ".png"; the PNG options dialog takes Enter.
export_dialog() {  # NAME
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+e
  wait_keyboard '^Export Image$' fileNameEdit "Ctrl+E showed no export dialog ready for typing"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$WORKDIR/out/$1"
  xdotool key --clearmodifiers Return
}
export_dialog picture
options=$(find_window '^Export Options$') || fail "no Export Options dialog"
wait_active "$options" || fail "the Export Options dialog did not take the keyboard"
xdotool key --clearmodifiers Return
# A PNG is whole once its last chunk has been written: PIL then reads every row.
wait_for /usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()' "$WORKDIR/out/picture.png" ||
  fail "no whole picture.png was exported"
/usr/bin/python3 "$here/check_fractal_window.py" same "$output/undone.png" $(value display) "$WORKDIR/out/picture.png" ||
  fail "the exported PNG differs from the window's pixels"
cp "$WORKDIR/out/picture.png" "$output/exported.png"

# A typed "foo.txt" becomes "foo.txt.png", which exists: the question comes, No keeps the file.
echo keep >"$WORKDIR/out/foo.txt.png"
export_dialog foo.txt
question=$(find_window '^Confirmation$') || fail "no question before replacing foo.txt.png"
wait_active "$question" || fail "the question did not take the keyboard"
settled_shot replace-question
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Confirmation\$'" || fail "Escape kept the question"
# Back in its event loop the program has done all the answer leads to.
probe_turns 2
[ "$(cat "$WORKDIR/out/foo.txt.png")" = keep ] || fail "foo.txt.png was replaced"

# Closing the modified window asks; Cancel keeps it open.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+F4
question=$(find_window '^Confirmation$') || fail "closing a modified window did not ask"
wait_active "$question" || fail "the save question did not take the keyboard"
settled_shot save-question
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Confirmation\$'" || fail "Escape kept the save question"
probe_turns 2
[ "$(value windows)" = 1 ] || fail "Cancel closed the window"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+F4
wait_for xdotool search --onlyvisible --name '^Confirmation$' || fail "the second close did not ask"
question=$(find_window '^Confirmation$')
xdotool windowactivate --sync "$question" key --clearmodifiers alt+n
wait_value windows 0 "No did not close the window"
echo "fractal_window.sh: passed"
