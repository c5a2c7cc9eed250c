#!/usr/bin/env bash
# Closing a fractal window whose gradient editor is open, in Zv5 on a private Xvfb display with
# openbox: with two fractal windows open (the start-up set and Ctrl+N), F4 opens the newer one's
# gradient editor, the editor's F4 (Fractal) brings that window to the front as a click on its caption
# does, and Ctrl+F4 closes it. The program lives on, the other window becomes the active one, and it
# closes in turn. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/fractal_close.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_close.sh
. "$here/fractal_session.sh"
open_default_set_at_start
# Ctrl+N opens the default set too, without asking for a formula.
"$driver" config-set Fractal NewAction 1 >/dev/null

alive() { kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $1"; }

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the first window did not complete"
window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"

xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+n
wait_value title Fractal2 "Ctrl+N opened no second window"
wait_value status0 " Completed" "the second window did not complete"
settle "$window" --quiet 1 --save "$output/two-windows.png" >/dev/null || fail "the two windows did not settle"

xdotool key --clearmodifiers F4
settle "$window" --changed-from "$output/two-windows.png" --quiet 1 --save "$output/gradient-editor.png" >/dev/null ||
  fail "F4 opened no gradient editor"
xdotool key --clearmodifiers F4
settle "$window" --changed-from "$output/gradient-editor.png" --quiet 1 --save "$output/fractal-in-front.png" >/dev/null ||
  fail "the editor's F4 did not bring the fractal window to the front"
wait_value title Fractal2 "the newer window is not the active fractal window"

xdotool key --clearmodifiers ctrl+F4
wait_value title Fractal1 "the other window did not become the active one"
settle "$window" --changed-from "$output/fractal-in-front.png" --quiet 1 --save "$output/closed.png" >/dev/null ||
  fail "closing the window changed nothing on the screen"
alive "closing the window whose gradient editor was open"

xdotool key --clearmodifiers ctrl+F4
wait_for sh -c "! grep -q '^title' '$probe'" || fail "the last window did not close"
settle "$window" --changed-from "$output/closed.png" --quiet 1 --save "$output/none.png" >/dev/null || true
alive "closing the last window"
[ -z "$(ls -A "$XDG_CACHE_HOME/zarvex-orbita" 2>/dev/null | grep -i crash || true)" ] || fail "a crash report was written"
