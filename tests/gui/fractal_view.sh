#!/usr/bin/env bash
# The fractal window's eyedropper, switch mode, full screen and gradient pop-up, on a private Xvfb display
# with openbox. A colour pick in progress hears idle reports while the mouse is away, previews and picks
# the picture's pixel, and its callback starts a complex pick that picks the location under the mouse;
# neither pick drags or changes the document. F7 sets switch mode with the location under the mouse in the
# status bar; a click there opens a Julia window whose seed is that location and whose pixels equal an
# independent render. Ctrl+F shows the picture alone, centred on black; the right button there pops up the
# general menu, Ctrl+J shows the Adjust dialog over the black screen, and Esc comes back with the same
# pixels. Ctrl+1 randomizes the gradient in one undo step that Ctrl+Z takes back. A switch while full
# screen switches the window itself. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/fractal_view.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_view.sh
. "$here/fractal_session.sh"

# A Mandelbrot that switches to a Julia set at the picked location.
cat >"$docs/Switch.zfm" <<'ZFM'
Mandel {
init:
  z = 0
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= @bailout
switch:
  type = "Julia"
  seed = #pixel
  bailout = @bailout
default:
  float param bailout
    default = 4.0
  endparam
}

Julia {
init:
  z = #pixel
loop:
  z = sqr(z) + @seed
bailout:
  |z| <= @bailout
default:
  complex param seed
  endparam
  float param bailout
    default = 4.0
  endparam
}
ZFM
# set_of FILE ENTRY TITLE CENTER EXTRA: a 320 x 240 parameter set of Switch.zfm's entry.
set_of() {
  cat >"$1" <<PAR
Set {
fractal:
  title="$3" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=$4 magn=1
formula:
  filename="Switch.zfm" entry="$2" maxiter=128 percheck=0 $5
}
PAR
}
set_of "$docs/mandel.par" Mandel mandel -0.5/0 ""
"$driver" zfr-write "$docs/mandel.par" Set 320 240 "$docs/mandel.zfr" --formulas "$docs" >/dev/null
"$driver" zfr-read "$docs/mandel.zfr" "$WORKDIR/expected.png" --formulas "$docs" >/dev/null

# The mouse starts away from every window.
xdotool mousemove --sync 1270 890
ZV_EYEDROP=color ZV_PROBE_FILE="$probe" "$program" "$docs/mandel.zfr" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title mandel "the fractal window did not open"
wait_value status0 " Completed" "the window did not complete"
window=$(find_window '^Zarvex Orbita$') || fail "no main window"
history=$(value history)

# ---- the eyedropper
[ "$(value eyedrop)" = "3 none" ] || fail "no colour pick in progress ($(value eyedrop))"
wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"eyedropidles\" { print \$2 }' '$probe')\" -gt 1 ]" ||
  fail "the pick heard no repeated idle reports away from the picture"
read -r x y w h <<<"$(value display)"
pixel() {  # X Y: the expected picture's colour there
  /usr/bin/python3 -c "from PIL import Image; print(*Image.open('$WORKDIR/expected.png').convert('RGB').getpixel(($1, $2)))"
}
xdotool mousemove --sync $((x + 40)) $((y + 30))
xdotool mousemove --sync $((x + 41)) $((y + 30))
wait_value eyedrop "3 color 1 $(pixel 41 30)" "moving over the picture previewed no colour"
wait_value cursor 24 "the display does not show the eyedropper's cursor"
settled_shot eyedropper
xdotool click 1
# The final colour, then the complex pick its callback started is the one in progress.
wait_value eyedrop "1 color 2 $(pixel 41 30)" "the click picked no colour"
xdotool mousemove --sync $((x + 160)) $((y + 120))
xdotool mousemove --sync $((x + 161)) $((y + 120))
wait_for sh -c "grep -q '^eyedrop	1 complex 1 ' '$probe'" || fail "moving previewed no location ($(value eyedrop))"
xdotool click 1
wait_for sh -c "grep -q '^eyedrop	0 complex 2 ' '$probe'" || fail "the click picked no location ($(value eyedrop))"
read -r _ _ _ re im <<<"$(value eyedrop | tr '/' ' ')"
/usr/bin/python3 -c "import sys; sys.exit(not (abs($re + 0.5) < 0.02 and abs($im) < 0.02))" ||
  fail "the picked location $re $im is not the picture's centre"
[ "$(value mode)" = 0 ] || fail "a pick left the window in mode $(value mode)"
[ "$(value history)" = "$history" ] || fail "a pick changed the document ($(value history), was $history)"

# ---- switch mode
xdotool windowactivate --sync "$window" key --clearmodifiers F7
wait_value mode 5 "F7 did not set switch mode"
wait_value status0 " Click to switch. Use Esc to cancel." "the status bar does not say how to switch"
xdotool key --clearmodifiers Escape
wait_value mode 0 "Esc did not leave switch mode"
xdotool key --clearmodifiers F7
wait_value mode 5 "F7 did not set switch mode again"
px=$((x + 100)) py=$((y + 150))
xdotool mousemove --sync "$px" "$py"
xdotool mousemove --sync $((px + 1)) "$py"
wait_value status1 " X: $((101 - 160))" "the status bar does not follow the mouse"
settled_shot switch-mode
expected_seed="$(value status3 | sed 's/^ X: //')/$(value status4 | sed 's/^ Y: //')"
xdotool click 1
wait_value windows 2 "the click in switch mode opened no window"
wait_value formula Julia "the new window does not show the Julia formula"
[ "$(value seed)" = "$expected_seed" ] || fail "the seed $(value seed) is not the location shown, $expected_seed"
wait_value status0 " Completed" "the Julia window did not complete"
wait_value mode 0 "the switch left the window in mode $(value mode)"
set_of "$docs/julia.par" Julia julia 0/0 "p_seed=$(value seed)"
"$driver" doc-render "$docs/julia.par" Set 320 240 "$WORKDIR/julia.png" --threads "$threads" --formulas "$docs" >/dev/null
shot_until same switched "$WORKDIR/julia.png"

# ---- full screen
xdotool key --clearmodifiers ctrl+f
wait_value fullscreen 1 "Ctrl+F did not show the picture full screen"
wait_value display "480 330 320 240" "the picture is not centred on the screen"
shot_until same full-screen "$WORKDIR/julia.png"
/usr/bin/python3 - "$output/full-screen.png" <<'PY' || fail "the full screen is not black around the picture"
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
for point in ((0, 0), (1279, 0), (0, 899), (1279, 899), (479, 400), (800, 400), (640, 329), (640, 570)):
    if shot.getpixel(point) != (0, 0, 0):
        print(point, shot.getpixel(point))
        sys.exit(1)
PY
xdotool mousemove --sync 100 100 click 3
wait_value popup 1 "the right button on the black area showed no pop-up"
settled_shot full-screen-menu
xdotool key Escape
wait_value popup 0 "Esc did not close the pop-up"
# Ctrl+J's dialog shows over the black screen and the picture it changes, not over the main window.
xdotool key --clearmodifiers ctrl+j
adjust=$(find_window '^Adjust$') || fail "Ctrl+J in full screen showed no Adjust dialog"
wait_active "$adjust" || fail "the Adjust dialog is not the active window"
settled_shot full-screen-adjust
/usr/bin/python3 - "$output/full-screen-adjust.png" <<'PY' || fail "the main window came over the full screen with the Adjust dialog"
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
for point in ((0, 0), (1279, 0), (0, 899), (1279, 899)):
    if shot.getpixel(point) != (0, 0, 0):
        print(point, shot.getpixel(point))
        sys.exit(1)
PY
xdotool key Escape
wait_for sh -c '! xdotool search --onlyvisible --name "^Adjust\$"' || fail "Esc did not close the Adjust dialog"
wait_value fullscreen 1 "closing the Adjust dialog left full screen"
xdotool key --clearmodifiers Escape
wait_value fullscreen 0 "Esc did not leave full screen"
shot_until same back-from-full-screen "$WORKDIR/julia.png"

# ---- the gradient pop-up's keys
read -r step steps <<<"$(value history)"
history="$step $steps"
xdotool mousemove --sync "$((x + 10))" "$((y + 10))"
xdotool key --clearmodifiers ctrl+1
wait_for sh -c "! grep -qx 'history	$history' '$probe'" || fail "Ctrl+1 made no undo step"
wait_value status0 " Completed" "the randomized window did not complete"
shot_until differs randomized "$WORKDIR/julia.png"
xdotool key --clearmodifiers ctrl+z
wait_value history "$step $((steps + 1))" "Ctrl+Z did not take the gradient back"
wait_value status0 " Completed" "the window did not complete after Undo"
shot_until same undone "$WORKDIR/julia.png"

# ---- switching while full screen switches the window itself
xdotool mousemove --sync 100 80 click 1
wait_value title mandel "the Mandelbrot window did not come back to the front"
xdotool key --clearmodifiers ctrl+f
wait_value fullscreen 1 "Ctrl+F did not show the Mandelbrot window full screen"
xdotool key --clearmodifiers F7
wait_value mode 5 "F7 did not set switch mode in full screen"
xdotool mousemove --sync 640 450
xdotool mousemove --sync 641 450 click 1
wait_value formula Julia "the click in full screen did not switch the window"
[ "$(value windows)" = 2 ] || fail "switching in full screen opened a window"
[ "$(value title)" = mandel ] || fail "the switched window did not keep its title"
wait_value status0 " Completed" "the switched window did not complete"
settled_shot full-screen-switched
xdotool key --clearmodifiers Escape
wait_value fullscreen 0 "Esc did not leave full screen"
echo "fractal_view.sh: passed"
