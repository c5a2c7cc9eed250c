#!/usr/bin/env bash
# The gradient editor in Zv5, on a private Xvfb display with openbox: F4 opens the editor on the
# fractal window's layer; Randomize in the editor recolours the fractal window while the editor is
# open, from its menu and from F5 (the editor's key, not the fractal window's Normal Mode); Select
# Color (Ctrl+Enter) previews a colour in the fractal window live and Escape gives back the very same
# pixels; Ctrl+S saves the gradient through the save dialog into a .zgr file that zvdriver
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

# F5 in the editor is its own Randomize.
xdotool key --clearmodifiers F5
settle "$window" --changed-from "$output/randomized.png" --quiet 1 --save "$output/f5.png" >/dev/null ||
  fail "F5 in the editor changed nothing"
/usr/bin/python3 "$here/check_gradient.py" recoloured "$output/randomized.png" "$output/f5.png" ||
  fail "F5 in the editor did not randomize the gradient"

# Select Color on the next point: the fractal window follows the dialog; Escape restores it exactly.
# The fractal window's picture stands at the top left of the main window's client area.
fractal_area="10 80 300 220"
fractal_is() {  # same|differs SHOT
  import -window "$window" "$WORKDIR/now.png"
  /usr/bin/python3 "$here/check_gradient.py" region "$1" "$2" "$WORKDIR/now.png" $fractal_area
}
place() {  # WINDOW: the left top corner of its contents on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
xdotool key --clearmodifiers ctrl+Right
settle "$window" --changed-from "$output/f5.png" --quiet 1 --save "$WORKDIR/selected.png" >/dev/null ||
  fail "Ctrl+Right selected no point"
xdotool key --clearmodifiers ctrl+Return
dialog=$(find_window '^Select Color$') || fail "Ctrl+Enter showed no Select Color dialog"
settle "$dialog" >/dev/null || true
placed=$(place "$dialog")
fractal_is same "$WORKDIR/selected.png" || fail "opening Select Color changed the fractal"
# Alt+L goes to the Luminance input: a light colour, typed digit by digit, each a preview.
xdotool windowactivate --sync "$dialog" key --clearmodifiers alt+l ctrl+a
xdotool type --delay 20 "240"
wait_for fractal_is differs "$WORKDIR/selected.png" || fail "the fractal did not follow the Select Color dialog"
settle "$dialog" >/dev/null || true
import -window root "$output/select-color.png"
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Select Color\$' >/dev/null" || fail "Escape did not close Select Color"
wait_for fractal_is same "$WORKDIR/selected.png" || fail "Cancel did not restore the fractal's pixels"
settle "$window" --quiet 1 --save "$output/select-color-cancelled.png" >/dev/null || true

# Opened again, Select Color is where it closed; OK keeps the colour as one step, which Ctrl+Z in the
# editor takes back to the very same pixels and Ctrl+Y brings again. A third opening is there too.
for opening in second third; do
  xdotool key --clearmodifiers ctrl+Return
  dialog=$(find_window '^Select Color$') || fail "Ctrl+Enter showed no Select Color dialog the $opening time"
  settle "$dialog" >/dev/null || true
  [ "$(place "$dialog")" = "$placed" ] ||
    fail "Select Color opened the $opening time at $(place "$dialog"), not where it closed at $placed"
  [ "$opening" = third ] && break
  xdotool windowactivate --sync "$dialog" key --clearmodifiers alt+l ctrl+a
  xdotool type --delay 20 "240"
  wait_for fractal_is differs "$WORKDIR/selected.png" || fail "the fractal did not follow the dialog the $opening time"
  xdotool key --clearmodifiers Return
  wait_for sh -c "! xdotool search --onlyvisible --name '^Select Color\$' >/dev/null" || fail "Enter did not close Select Color"
  settle "$window" --quiet 1 --save "$WORKDIR/kept.png" >/dev/null || true
  fractal_is differs "$WORKDIR/selected.png" || fail "OK did not keep the colour"
  xdotool key --clearmodifiers ctrl+z
  wait_for fractal_is same "$WORKDIR/selected.png" || fail "one Ctrl+Z did not take the chosen colour back"
  xdotool key --clearmodifiers ctrl+y
  wait_for fractal_is same "$WORKDIR/kept.png" || fail "Ctrl+Y did not bring the chosen colour again"
done
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Select Color\$' >/dev/null" || fail "Escape did not close Select Color"
settle "$window" --quiet 1 --save "$output/select-color-cancelled.png" >/dev/null || true

# The Hue/Saturation/Luminance bar rolls down: the editor grows by it.
xdotool mousemove --window "$window" 400 211 click 1
settle "$window" --changed-from "$output/select-color-cancelled.png" --quiet 1 --save "$output/hsl-bar.png" >/dev/null ||
  fail "the Hue/Saturation/Luminance bar did not roll down"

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
# Select Color in the dark palette, for the eye.
xdotool key --clearmodifiers ctrl+Return
dialog=$(find_window '^Select Color$') || fail "Ctrl+Enter showed no Select Color dialog in the dark palette"
settle "$dialog" --quiet 1 >/dev/null || true
import -window root "$output/select-color-dark.png"
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Select Color\$' >/dev/null" || fail "Escape did not close Select Color"
