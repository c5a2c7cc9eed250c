#!/usr/bin/env bash
# The Adjust dialog of Zv5 on a private Xvfb display with openbox: Ctrl+J in a fractal window (the
# gradient pop-up's Adjust Colors) opens it; moving the Red slider recolours the window while the
# dialog is open; Escape (Cancel) puts back the exact pixels. With "dark" the program runs under a
# dark desktop palette. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/gradient_dialogs.sh OUTPUT_DIR PROGRAM ZVDRIVER [light|dark]
set -euo pipefail
output="$1" program="$2" driver="$3" palette="${4:-light}"
here=$(cd "$(dirname "$0")" && pwd)
script=gradient_dialogs.sh
. "$here/fractal_session.sh"
open_default_set_at_start

# Whether the window's display now shows the same picture as, or another than, the image.
display_is() {  # same|differs IMAGE
  import -window root "$WORKDIR/now.png"
  read -r x y w h <<<"$(value display)"
  /usr/bin/python3 "$here/check_fractal_window.py" "$1" "$WORKDIR/now.png" "$x" "$y" "$w" "$h" "$2" >/dev/null
}
display_of() {  # SHOT
  read -r x y w h <<<"$(value display)"
  /usr/bin/python3 -c 'import sys; from PIL import Image; x, y, w, h = map(int, sys.argv[3:]); Image.open(sys.argv[1]).convert("RGB").crop((x, y, x + w, y + h)).save(sys.argv[2])' \
    "$output/$1.png" "$WORKDIR/$1-display.png" "$x" "$y" "$w" "$h"
}

dark=0
[ "$palette" = dark ] && dark=1
ZV_DARK_PALETTE=$dark ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"
window=$(find_window '^Zarvex Orbita')
shot before
display_of before

xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+j
dialog=$(find_window '^Adjust$') || fail "Ctrl+J showed no Adjust dialog"
settle "$dialog" >/dev/null || true
shot adjust-open
# Opening changes nothing.
display_is same "$WORKDIR/before-display.png" || fail "opening the dialog changed the picture"

# Alt+R goes to the Red input; the slider stands before it in the tab order. Page Up moves it (to 100
# after ten steps; with luminosity preserved red counts 67, green and blue -33).
xdotool windowactivate --sync "$dialog" key --clearmodifiers alt+r shift+Tab Prior Prior Prior Prior Prior Prior Prior Prior Prior Prior
wait_for display_is differs "$WORKDIR/before-display.png" || fail "moving the Red slider did not recolour the window"
settle "$dialog" >/dev/null || true
shot adjust-red
display_is differs "$WORKDIR/before-display.png" || fail "the recoloured picture did not stay"
# The other two pages, for the eye: their tabs are clicked, each shot once the page has painted.
import -window "$dialog" "$WORKDIR/page.png"
xdotool mousemove --window "$dialog" 85 25 click 1
settle "$dialog" --changed-from "$WORKDIR/page.png" --save "$WORKDIR/page.png" >/dev/null || fail "the HSL tab did not show"
shot adjust-hsl
xdotool mousemove --window "$dialog" 184 25 click 1
settle "$dialog" --changed-from "$WORKDIR/page.png" >/dev/null || fail "the Contrast / Brightness tab did not show"
shot adjust-contrast

# Escape cancels: the exact pixels come back and the dialog goes.
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Adjust\$' >/dev/null" || fail "Escape did not close the dialog"
wait_for display_is same "$WORKDIR/before-display.png" || fail "Cancel did not restore the window's pixels"
wait_value status0 " Completed" "the window did not complete after Cancel"
shot cancelled
display_is same "$WORKDIR/before-display.png" || fail "the pixels after Cancel are not those before"
