#!/usr/bin/env bash
# The gradient editor in Zv5, on a private Xvfb display with openbox: F4 opens the editor on the
# fractal window's layer; Randomize (F5) in the editor recolours the fractal window while the editor
# is open; Ctrl+S saves the gradient through the save dialog into a .zgr file that zvdriver
# gradient-text reads back with its colour and opacity sections. Screenshots of the editor are kept in
# the light palette and, through the host program, in a dark one.
#
#   tests/gui/gradient_editor.sh OUTPUT_DIR ZV5 DARK_HOST ZVDRIVER STANDARD_ZFM
set -euo pipefail
output="$1" program="$2" host="$3" driver="$4" standard="$5"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"
mkdir -p "$output"
start_session 1280 900

docs="$WORKDIR/docs"
mkdir -p "$docs/gradients"
cp "$standard" "$docs/Standard.zfm"
cat >"$docs/set.zpr" <<PAR
Set {
fractal:
  title="Set" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.6/0 magn=1
formula:
  filename="Standard.zfm" entry="Mandelbrot" maxiter=60 percheck=0
}
PAR
"$driver" config-set Folder Formula "$docs" >/dev/null
"$driver" config-set Folder Gradient "$docs/gradients" >/dev/null
"$driver" config-set Fractal DefaultFile "$docs/set.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Set >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

start_program() {
  "$@" >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
  settle "$window" --quiet 1 --save "$output/$shot.png" >/dev/null || fail "the fractal window did not settle"
}

shot=fractal start_program "$program"
# F4 opens the editor on the layer's gradient.
xdotool windowactivate --sync "$window" key --clearmodifiers F4
settle "$window" --changed-from "$output/fractal.png" --quiet 1 --save "$output/gradient-light.png" >/dev/null ||
  fail "the gradient editor did not open"
# Gradient > Randomize in the editor: the fractal window takes the new colours at once.
xdotool key --clearmodifiers alt+g
settle --changed-from "$output/gradient-light.png" --quiet 0.5 --save "$output/menu.png" >/dev/null ||
  fail "the Gradient menu did not open"
xdotool key --clearmodifiers r
settle "$window" --changed-from "$output/menu.png" --quiet 1 --save "$output/randomized.png" >/dev/null ||
  fail "the editor showed no new gradient"
/usr/bin/python3 "$here/check_gradient.py" recoloured "$output/gradient-light.png" "$output/randomized.png" ||
  fail "the fractal window did not follow the gradient"

# Ctrl+S asks where to save; a typed file name saves the gradient there.
xdotool key --clearmodifiers ctrl+s
dialog=$(find_window '^Save ') || fail "Ctrl+S showed no save dialog"
xdotool windowactivate --sync "$dialog" key --clearmodifiers ctrl+a
xdotool type --delay 5 "Mine.zgr"
xdotool key --clearmodifiers Return
wait_for test -s "$docs/gradients/Mine.zgr" || fail "the gradient was not saved into Mine.zgr"
wait_for sh -c "! xdotool search --onlyvisible --name '^Save '" || fail "the save dialog stayed open"
"$driver" gradient-text "$docs/gradients/Mine.zgr" >"$output/saved.txt" || fail "gradient-text did not read Mine.zgr"
grep -q '^gradient:' "$output/saved.txt" && grep -q '^opacity:' "$output/saved.txt" ||
  fail "the saved gradient lacks a section: $(cat "$output/saved.txt")"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

# The editor in a dark palette.
shot=fractal-dark start_program "$host" --dark
xdotool windowactivate --sync "$window" key --clearmodifiers F4
settle "$window" --changed-from "$output/fractal-dark.png" --quiet 1 --save "$output/gradient-dark.png" >/dev/null ||
  fail "the dark gradient editor did not open"
/usr/bin/python3 "$here/check_gradient.py" dark "$output/gradient-dark.png" || fail "the editor is not dark"
