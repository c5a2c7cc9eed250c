#!/usr/bin/env bash
# Parameter sets in the fractal window, on a private Xvfb display with openbox: Zv5 started without
# documents runs the start-up action "open the default parameter set", which opens an untitled window
# that completes with the pixels doc-render gives for the same entry; Ctrl+C copies the parameters
# (clipboard kind 4), a zoom changes the picture, Ctrl+V pastes the copied set back as one undo step
# "Paste" and the picture comes back; Save Parameters writes the entry into a parameter file that the
# reader loads; saving the same title again asks first (No changes nothing, Yes replaces the entry);
# a new title with the formulas adds an entry. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/fractal_params.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_params.sh
. "$here/fractal_session.sh"

# One pixel of this view comes out differently on a single thread: the reference is calculated on as
# many threads as the window.
"$driver" doc-render "$docs/doc.zpr" Whole 320 240 "$WORKDIR/expected.png" --threads "$threads" --formulas "$docs" >/dev/null
"$driver" config-set Folder Parameter "$WORKDIR/out" >/dev/null
open_default_set_at_start

started=$(session_now)
ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
# The default parameter set opens as an untitled copy: the title is the first free "Fractal" caption.
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the default parameter set did not complete"
echo "fractal_params.sh: start to \" Completed\": $(($(session_now) - started)) ms"
[ "$(value size)" = "320 240" ] || fail "the window does not have the parameter set's size"
[ "$(value parameters)" = " " ] || fail "an untitled copy keeps its parameter set ($(value parameters))"
window=$(find_window '^Zarvex Orbita') || fail "no main window"
settle "$window" >/dev/null || fail "the window does not hold still"
shot default-set
check same default-set "$WORKDIR/expected.png"
[ "$(value history | cut -d' ' -f1)" = 0 ] || fail "a fresh window has undo steps"

# Ctrl+C puts fractal parameters on the clipboard; F9 zooms; Ctrl+V brings the copied view back.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+c
wait_value clipboard 4 "Ctrl+C did not put fractal parameters on the clipboard"
xdotool key --clearmodifiers F9
wait_value history "1 2" "F9 made no undo step"
wait_value status0 " Completed" "the zoomed view did not complete"
settle "$window" >/dev/null || fail "the zoomed window does not hold still"
shot zoomed
check differs zoomed "$WORKDIR/expected.png"
xdotool key --clearmodifiers ctrl+v
wait_value history "2 3" "Ctrl+V made no undo step of its own"
wait_value status0 " Completed" "the pasted view did not complete"
settle "$window" >/dev/null || fail "the pasted window does not hold still"
shot pasted
check same pasted "$WORKDIR/expected.png"
[ "$(value title)" = Fractal1 ] || fail "the pasted set did not keep the copied title ($(value title))"

# Ctrl+A saves the parameters as an entry named after the title; saving the title again asks, No keeps
# the dialog and the file, Yes replaces the entry; a new title with the formulas adds an entry and the
# formula entries after it.
open_save_dialog() {
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+a
  wait_keyboard '^Save Parameter Set$' FileNameInput "Ctrl+A showed no save dialog ready for typing"
}
save_parameters() {
  open_save_dialog
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$WORKDIR/out/saved"
  xdotool key --clearmodifiers Return
}
save_parameters
wait_value parameters "$WORKDIR/out/saved.zpr Fractal1" "Save Parameters did not make the window show the saved entry"
shot saved
"$driver" par-load "$WORKDIR/out/saved.zpr" Fractal1 --formulas "$docs" | grep -qx "loaded	1" ||
  fail "the saved entry does not load"
cp "$WORKDIR/out/saved.zpr" "$WORKDIR/saved-once.zpr"
save_parameters
question=$(find_window '^Confirmation$') || fail "saving the title again did not ask"
wait_active "$question" || fail "the question did not take the keyboard"
settle "$question" >/dev/null || fail "the question does not hold still"
shot entry-question
xdotool key --clearmodifiers alt+n
wait_for sh -c "! xdotool search --onlyvisible --name '^Confirmation\$'" || fail "No did not close the question"
find_window '^Save Parameter Set$' >/dev/null || fail "No closed the save dialog"
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Save Parameter Set\$'" || fail "Escape kept the save dialog"
cmp -s "$WORKDIR/out/saved.zpr" "$WORKDIR/saved-once.zpr" || fail "No changed the parameter file"
save_parameters
question=$(find_window '^Confirmation$') || fail "saving the title again did not ask"
wait_active "$question" || fail "the question did not take the keyboard"
xdotool key --clearmodifiers alt+y
wait_for sh -c "! xdotool search --onlyvisible --name '^Save Parameter Set\$'" || fail "Yes kept the save dialog"
# Back in its event loop the program has written the file.
probe_turns 2
[ "$(grep -c '^Fractal1 *{' "$WORKDIR/out/saved.zpr")" = 1 ] || fail "the second save added a second entry"

open_save_dialog
settled_shot save-dialog
xdotool key --clearmodifiers alt+t ctrl+a
xdotool type --delay 5 "Second View"
# The File name box, then Save Formulas: Space checks it, Enter presses Save.
xdotool key --clearmodifiers Tab Tab space Return
wait_value parameters "$WORKDIR/out/saved.zpr SecondView" "a new title did not save as a new entry"
grep -q '^Fractal1 *{' "$WORKDIR/out/saved.zpr" || fail "a new title removed the first entry"
[ "$(grep -c "{" "$WORKDIR/out/saved.zpr")" -ge 3 ] || { cat "$WORKDIR/out/saved.zpr" >&2; fail "the formulas were not saved with the entry"; }
[ "$(value title)" = "Second View" ] || fail "the window did not take the new title ($(value title))"
echo "fractal_params.sh: passed"
