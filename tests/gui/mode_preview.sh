#!/usr/bin/env bash
# The Fractal Mode window's switch preview in Zv5 on a private Xvfb display with openbox: F7 puts a
# fractal window whose formula names a switch formula into Switch mode; with the mouse over the
# fractal the Fractal Mode panel shows the switch formula's fractal for that point, and another point
# shows another picture; the panel's Normal button ends the mode. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/mode_preview.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=mode_preview.sh
. "$here/fractal_session.sh"

# The Mandelbrot set, whose switch formula is the Julia set of the point.
cat >"$docs/Switch.zfm" <<'FRM'
Mandel {
init:
  z = 0
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= 4
switch:
  type = "Julia"
  seed = #pixel
}

Julia {
init:
  z = #pixel
loop:
  z = sqr(z) + @seed
bailout:
  |z| <= 4
default:
  complex param seed
  endparam
}
FRM
cat >"$docs/switch.zpr" <<'PAR'
Switch {
fractal:
  title="Switch" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Switch.zfm" entry="Mandel" maxiter=100
}
PAR
"$driver" config-set Fractal DefaultFile "$docs/switch.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Switch >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

# The Fractal Mode panel's area of a screenshot.
panel_of() {  # SHOT OUT
  read -r x y w h _ <<<"$(value tool.TModeToolForm)"
  /usr/bin/python3 -c 'import sys; from PIL import Image; x, y, w, h = map(int, sys.argv[3:]); Image.open(sys.argv[1]).convert("RGB").crop((x, y, x + w, y + h)).save(sys.argv[2])' \
    "$1" "$2" "$x" "$y" "$w" "$h"
}
# Whether the panel now shows another picture than the one saved, with many colours in it (a fractal).
panel_changed_from() {  # PNG
  import -window root "$WORKDIR/now.png"
  panel_of "$WORKDIR/now.png" "$WORKDIR/now-panel.png"
  /usr/bin/python3 - "$WORKDIR/now-panel.png" "$1" <<'PY'
import sys
from PIL import Image, ImageChops
now, then = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
changed = ImageChops.difference(now, then).getbbox() is not None
sys.exit(0 if changed and len(set(now.getdata())) > 20 else 1)
PY
}

# Whether the panel shows what it showed at the last look (the preview has finished drawing).
panel_still() {
  import -window root "$WORKDIR/still.png"
  panel_of "$WORKDIR/still.png" "$WORKDIR/still-panel.png"
  if [ -f "$WORKDIR/last-panel.png" ] && cmp -s <(/usr/bin/python3 -c 'import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())' "$WORKDIR/still-panel.png") \
      <(/usr/bin/python3 -c 'import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())' "$WORKDIR/last-panel.png"); then
    return 0
  fi
  mv "$WORKDIR/still-panel.png" "$WORKDIR/last-panel.png"
  return 1
}

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"
window=$(find_window '^Zarvex Orbita')
read -r dx dy dw dh <<<"$(value display)"
xdotool mousemove --sync 600 600
xdotool windowactivate --sync "$window" key --clearmodifiers F7
wait_value mode 5 "F7 did not start Switch mode"
shot switch-off
panel_of "$output/switch-off.png" "$WORKDIR/off-panel.png"

# A point of the set's edge: a connected Julia set.
xdotool mousemove --sync $((dx + dw * 55 / 100)) $((dy + dh * 30 / 100))
wait_for panel_changed_from "$WORKDIR/off-panel.png" || fail "the Fractal Mode panel shows no preview over the fractal"
rm -f "$WORKDIR/last-panel.png"
wait_for panel_still || fail "the preview does not finish drawing"
shot switch-point-1
panel_of "$output/switch-point-1.png" "$WORKDIR/point-1-panel.png"
# A point far outside: a dust of a Julia set, another picture.
xdotool mousemove --sync $((dx + dw * 10 / 100)) $((dy + dh * 10 / 100))
wait_for panel_changed_from "$WORKDIR/point-1-panel.png" || fail "the preview did not follow the mouse"
rm -f "$WORKDIR/last-panel.png"
wait_for panel_still || fail "the preview does not finish drawing"
shot switch-point-2
panel_of "$output/switch-point-2.png" "$output/panel-point-2.png"
cp "$WORKDIR/point-1-panel.png" "$output/panel-point-1.png"
# The panel's Normal button (the first of its column) ends Switch mode.
read -r px py _ <<<"$(value tool.TModeToolForm)"
xdotool mousemove --sync $((px + 18)) $((py + 40)) click 1
wait_value mode 0 "the Normal button did not end Switch mode"
