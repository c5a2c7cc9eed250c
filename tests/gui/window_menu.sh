#!/usr/bin/env bash
# The main window with two fractal windows, its Window menu and a fractal window while it calculates, on
# a private Xvfb display with openbox: the Window menu lists both windows with the active one checked;
# Tile Vertical (V) puts them side by side; Tool Windows (T) holds the tool windows, each with a
# mnemonic of its own; the calculating window's status bar shows " Calculating..." and draws its progress
# bar. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/window_menu.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=window_menu.sh
. "$here/fractal_session.sh"

whole_set "$docs/quick.par" quick 320 240 128
"$driver" zfr-write "$docs/quick.par" Whole 320 240 "$docs/quick.zfr" --formulas "$docs" >/dev/null
# Deep inside the set every pixel runs to its limit: the calculation lasts well beyond the test.
cat >"$docs/slow.zpr" <<PAR
Whole {
fractal:
  title="slow" width=160 height=120 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.2/0 magn=4
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=2000000 percheck=0
}
PAR
"$driver" config-set Fractal DefaultFile "$docs/slow.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Whole >/dev/null
"$driver" config-set Fractal NewAction 1 >/dev/null

ZV_PROBE_FILE="$probe" "$program" "$docs/quick.zfr" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title quick "the first window did not open"
wait_value status0 " Completed" "the first window did not complete"
window=$(find_window '^Zarvex Orbita$') || fail "no main window"
# The second window: the default parameter set, untitled, from File > New with "NewAction" set.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+n
wait_value windows 2 "Ctrl+N opened no second window"
wait_for sh -c "grep -q '^status0	 Calculating... (' '$probe'" || fail "the second window does not calculate ($(value status0))"
wait_for sh -c "grep -q '^progresspanel	' '$probe'" || fail "no progress panel"
# The bar has drawn once a percent is done.
wait_for sh -c "grep -Eq '^status0	 Calculating... \\(([1-9]|[1-9][0-9])%\\)' '$probe'" || fail "the calculation shows no progress"
# Whether the control the probe places at KEY shows more than its background in a new shot.
drawn() {  # SHOT KEY
  shot "$1"
  read -r px py pw ph <<<"$(value "$2")"
  /usr/bin/python3 - "$output/$1.png" "$px" "$py" "$pw" "$ph" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, sys.argv[2:6])
colours = {image.getpixel((i, j)) for i in range(x + 2, x + w - 2) for j in range(y + 3, y + h - 3)}
sys.exit(0 if len(colours) >= 2 else 1)
PY
}
# The bar shows once the panel has painted: shoot until it does.
wait_for drawn calculating progresspanel || fail "the progress bar panel is blank"

# The Window menu lists both windows; the active (calculating) one is checked.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+w
wait_for sh -c "grep -q '^menu	&Cascade|' '$probe'" || fail "Alt+W opened no Window menu ($(value menu))"
menu=$(value menu)
case "$menu" in
  *"|&1 quick|&2 "*"*") ;;
  *) fail "the Window menu does not list the two windows with the active one checked: $menu" ;;
esac
wait_for drawn window-menu 'menuitem.&Cascade' || fail "the Window menu did not paint its items"
xdotool key Escape
wait_for sh -c "! grep -q '^menu	' '$probe'" || fail "Escape kept the menu"

# Tile Vertical: the two windows side by side.
xdotool key --clearmodifiers alt+w
wait_for sh -c "grep -q '^menu	&Cascade|' '$probe'" || fail "Alt+W opened no Window menu"
before=$(value display)
xdotool key v
tiled() { ! grep -q '^menu	' "$probe" && [ -n "$(value display)" ] && [ "$(value display)" != "$before" ]; }
wait_for tiled || fail "Tile Vertical did not move the active window ($(value display), was $before)"
shot two-windows

# Alt+W, T opens Tool Windows, whose items each have a mnemonic of their own: S shows Statistics.
xdotool key --clearmodifiers alt+w
wait_for sh -c "grep -q '^menu	&Cascade|' '$probe'" || fail "Alt+W opened no Window menu"
xdotool key t
tools='^menu	&Layer Properties\*?\|&Fractal Properties\*?\|Fractal &Mode\*?\|&Timeline\*?\|&Statistics\*?\|&Network\*?\|&Render to Disk\*?\|&Compiler Messages\*?\|C&olor Cycling\*?$'
wait_for grep -Eq "$tools" "$probe" || fail "Alt+W, T opened no Tool Windows menu with a mnemonic on each item ($(value menu))"
shot tool-windows
statistics() { [ "$(value tool.TStatisticsToolForm | cut -d' ' -f5)" = "$1" ]; }  # 1 expanded, 0 collapsed
statistics 0 || fail "Statistics starts expanded"
xdotool key s
wait_for statistics 1 || fail "S in Tool Windows did not show Statistics ($(value tool.TStatisticsToolForm))"
echo "window_menu.sh: passed"
