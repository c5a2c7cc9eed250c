#!/usr/bin/env bash
# The Fractal Mode window in Zv5 on a private Xvfb display with openbox: the mouse on its Normal button
# shows the Info page with its image and help link ("mode-info"); F7 puts a fractal window whose
# formula names a switch formula into Switch mode; with the mouse over the fractal the Fractal Mode
# panel shows the switch formula's fractal for that point, and another point shows another picture; the
# panel's Normal button ends the mode. Torn off the dock bar, the window floats wide enough for every drag
# its Normal page names ("mode-floating"); made larger in Switch mode, its preview grows
# ("switch-floating"). Screenshots go to OUTPUT_DIR.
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

# The mouse on the Normal button: the Info page describes Normal mode beside its image, and names the
# help that F1 opens.
read -r bx by _ <<<"$(value modebutton.NormalButton)"
xdotool mousemove --sync $((bx + 5)) $((by + 5)) mousemove --sync $((bx + 13)) $((by + 13))
wait_value mode.page 3 "the mouse on the Normal button did not show the Info page"
wait_for sh -c "awk -F'\t' '\$1 == \"mode.infoimage\"' '$probe' | grep -q ' 32 32 1\$'" ||
  fail "the Info page shows no image: $(value mode.infoimage)"
wait_for grep -q "^mode\.link	1	Press F1 for more information\$" "$probe" ||
  fail "the Info page does not name its help: $(grep '^mode\.link' "$probe")"
settled_shot mode-info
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
read -r bx by _ <<<"$(value modebutton.NormalButton)"
xdotool mousemove --sync $((bx + 13)) $((by + 13)) click 1
wait_value mode 0 "the Normal button did not end Switch mode"

# Torn off by its caption and let go in the document area, the window floats at its own width: each
# drag named on the Normal page shows whole.
read -r px py _ <<<"$(value tool.TModeToolForm)"
xdotool mousemove --sync $((px + 40)) $((py + 10)) mousedown 1 mousemove --sync 500 550 mousemove --sync 400 600 mouseup 1
floating=$(find_window '^Fractal Mode - ') || fail "the Fractal Mode window did not float"
xdotool windowraise "$floating"
xdotool mousemove --sync 900 850
wait_value mode.page 0 "the floating window does not show the Normal page"
awk -F'\t' '
  $1 == "mode.form" { split($2, f, " ") }
  $1 ~ /^mode\.value\./ {
    split($2, v, " ")
    if (v[3] < v[5] || v[1] + v[3] > f[1] + f[3]) { print substr($1, 12) " is " v[3] " wide for a text of " v[5]; bad = 1 }
  }
  END { exit bad }' "$probe" >"$WORKDIR/values.txt" ||
  fail "the floating window cuts the drags of its Normal page: $(cat "$WORKDIR/values.txt")"
settled_shot mode-floating

# Switch mode again with the window floating: made larger, its preview grows into the larger page.
xdotool windowactivate --sync "$window" key --clearmodifiers F7
wait_value mode 5 "F7 did not start Switch mode again"
xdotool mousemove --sync $((dx + dw * 55 / 100)) $((dy + dh * 30 / 100))
wait_value mode.page 2 "the floating window does not show the preview"
read -r _ _ before_width _ _ <<<"$(value mode.preview)"
xdotool windowsize "$floating" 460 320
xdotool windowraise "$floating"
fits() {  # the preview is wider than before and lies inside its page
  awk -F'\t' -v before="$before_width" '
    $1 == "mode.preview" { split($2, p, " ") }
    $1 == "mode.previewpage" { split($2, g, " ") }
    END { exit !(p[3] > before + 60 && p[1] >= g[1] && p[1] + p[3] <= g[1] + g[3] && p[2] + p[4] <= g[2] + g[4]) }' "$probe"
}
wait_for fits || fail "the preview did not grow into the larger window: $(value mode.preview) in $(value mode.previewpage)"
xdotool mousemove --sync $((dx + dw * 56 / 100)) $((dy + dh * 31 / 100))
settled_shot switch-floating
xdotool windowactivate --sync "$window" key --clearmodifiers F5
wait_value mode 0 "F5 did not end Switch mode"
