#!/usr/bin/env bash
# The Layer Properties window's header row and the Mapping list's column of buttons in Zv5 at scale 2
# (the browser host's probe), on a private 2560 x 1800 Xvfb display with openbox. With the window made
# taller at its bottom edge in the dock bar, the Formula tab's Reload and Edit buttons stay in its header
# row, right of the title, whole inside the tab, side by side without overlapping, enabled for a formula
# of a file and drawn with their letters in dark ink (shot "formula-tab"). On the Mapping tab the list's
# panel decides: at its first height Add, Delete and More stand beside the list and the More menu offers
# Reload and Edit (shot "mapping-more-menu"); its divider dragged down, Reload and Edit stand between
# Delete and More, one below the other, whole, right of the list (shot "mapping-tab"); dragged back up,
# they go again.
#
#   tests/gui/layer_tool_header.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=layer_tool_header.sh
SESSION_WIDTH=2560 SESSION_HEIGHT=1800
. "$here/fractal_session.sh"

cat >"$docs/Sets.zfm" <<'ZFM'
Cubic {
; z^3 + c from the origin
init:
  z = 0
loop:
  z = z * sqr(z) + #pixel
bailout:
  |z| < 9
}
ZFM
sed 's/filename="Builtin.zfm" entry="Mandelbrot"/filename="Sets.zfm" entry="Cubic"/' "$docs/doc.zpr" >"$docs/sets.zpr"
"$driver" config-set Fractal DefaultFile "$docs/sets.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Whole >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

QT_SCALE_FACTOR=2 ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
find_window '^Zarvex Orbita' >/dev/null || fail "the main window did not appear"
wait_for sh -c "awk -F'\t' '\$1 == \"layertool.FormEditButton\" { print \$3 }' '$probe' | grep -qx 1" ||
  fail "the Formula tab's Edit button is not enabled for a formula of a file"

# The window made taller: its bottom edge dragged down (probe places are in the scaled pixels; the
# screen's are twice those).
read -r px py pw ph _ <<<"$(value tool.TLayerToolForm)"
xdotool mousemove --sync $((2 * (px + pw / 2))) $((2 * (py + ph) - 3)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove --sync $((2 * (px + pw / 2))) $((2 * (py + ph) - 3 + 80 * step))
  probe_turns 1
done
xdotool mouseup 1
taller() { read -r _ _ _ h _ <<<"$(value tool.TLayerToolForm)"; [ "$h" -ge $((ph + 150)) ]; }
wait_for taller || fail "the Layer Properties window did not grow at its bottom edge: $(value tool.TLayerToolForm)"

# header PREFIX SHOT: the tab's header row, checked in the probe and in the shot.
header() {
  settled_shot "$2"
  /usr/bin/python3 - "$output/$2.png" "$1" "$probe" <<'PY' || fail "the $1 header's Reload and Edit buttons are misplaced ($2.png)"
import sys
from PIL import Image
shot, prefix, probe = sys.argv[1:4]
rects, enabled = {}, {}
for line in open(probe):
    key, *rest = line.rstrip("\n").split("\t")
    if key.startswith("layertool.") and len(rest) == 2:
        rects[key[10:]] = [int(v) for v in rest[0].split()]
        enabled[key[10:]] = rest[1] == "1"
title, reload, edit, page = (rects[prefix + n] for n in ("TitleLabel", "ReloadButton", "EditButton", "HeaderPanel"))
tab = rects["PageControl"]
failures = []
for name, (x, y, w, h) in (("Reload", reload), ("Edit", edit)):
    if not (tab[0] <= x and x + w <= tab[0] + tab[2] and tab[1] <= y and y + h <= tab[1] + tab[3]):
        failures.append(f"{name} at {x} {y} {w}x{h} leaves the window's tabs {tab}")
    if not (page[1] <= y and y + h <= page[1] + page[3]):
        failures.append(f"{name} at {x} {y} {w}x{h} is not in the header row {page}")
    if w < 16 or h < 16:
        failures.append(f"{name} is only {w}x{h}")
if reload[0] + reload[2] > edit[0]:
    failures.append(f"Reload {reload} overlaps Edit {edit}")
if title[0] + title[2] > reload[0]:
    failures.append(f"the title {title} runs under Reload {reload}")
# Enabled buttons show their letter in dark ink, at twice the probe's scale on the screen.
image = Image.open(shot).convert("L")
for name, (x, y, w, h) in (("Reload", reload), ("Edit", edit)):
    if not enabled[prefix + name + "Button"]:
        continue
    ink = sum(1 for i in range(2 * x, 2 * (x + w)) for j in range(2 * y, 2 * (y + h)) if image.getpixel((i, j)) < 90)
    if ink < 20:
        failures.append(f"{name} shows no letter ({ink} dark pixels)")
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
}
header Form formula-tab

# column PANEL-SHOT RELOAD-AND-EDIT: the Mapping list's column of buttons, checked in the probe and the
# shot; RELOAD-AND-EDIT is 1 when they must stand in it, 0 when they must not.
column() {
  settled_shot "$1"
  /usr/bin/python3 - "$output/$1.png" "$2" "$probe" <<'PY' || fail "the Mapping list's buttons are misplaced ($1.png)"
import sys
from PIL import Image
shot, shown, probe = sys.argv[1], sys.argv[2] == "1", sys.argv[3]
rects, enabled = {}, {}
for line in open(probe):
    key, *rest = line.rstrip("\n").split("\t")
    if key.startswith("layertool.Map") and len(rest) == 2:
        rects[key[13:]] = [int(v) for v in rest[0].split()]
        enabled[key[13:]] = rest[1] == "1"
failures = []
names = ["AddButton", "DeleteButton"] + (["ReloadButton", "EditButton"] if shown else []) + ["MenuButton"]
for name in ("ReloadButton", "EditButton"):
    if (name in rects) != shown:
        failures.append(f"{name} {'does not show' if shown else 'shows'} at a panel height of {rects['ListPanel'][3]}")
panel, listbox = rects["ListPanel"], rects["List"]
column = [rects[n] for n in names if n in rects]
for name, (x, y, w, h) in zip(names, column):
    if not (panel[0] <= x and x + w <= panel[0] + panel[2] and panel[1] <= y and y + h <= panel[1] + panel[3]):
        failures.append(f"{name} at {x} {y} {w}x{h} leaves the list's panel {panel}")
    if x < listbox[0] + listbox[2]:
        failures.append(f"{name} at {x} {y} {w}x{h} lies over the list {listbox}")
    if w < 16 or h < 10:
        failures.append(f"{name} is only {w}x{h}")
for (a, ra), (b, rb) in zip(zip(names, column), zip(names[1:], column[1:])):
    if ra[1] + ra[3] > rb[1]:
        failures.append(f"{a} {ra} overlaps {b} {rb}")
    if ra[0] != rb[0]:
        failures.append(f"{a} {ra} and {b} {rb} are not one above the other")
# An enabled button shows its caption in dark ink, at twice the probe's scale on the screen.
image = Image.open(shot).convert("L")
for name, (x, y, w, h) in zip(names, column):
    if not enabled[name]:
        continue
    ink = sum(1 for i in range(2 * x, 2 * (x + w)) for j in range(2 * y, 2 * (y + h)) if image.getpixel((i, j)) < 90)
    if ink < 20:
        failures.append(f"{name} shows no caption ({ink} dark pixels)")
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
}
# drag_divider DY: the divider below the list dragged by DY probe pixels.
drag_divider() {
  local x y w h
  read -r x y w h <<<"$(value layertool.MapListPanel)"
  xdotool mousemove --sync $((2 * (x + w / 2))) $((2 * (y + h) + 2)) mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove --sync $((2 * (x + w / 2))) $((2 * (y + h + $1 * step / 4) + 2))
    probe_turns 1
  done
  xdotool mouseup 1
}
panel_height() { local h; read -r _ _ _ h <<<"$(value layertool.MapListPanel)"; echo "${h:-0}"; }
panel_at_least() { [ "$(panel_height)" -ge "$1" ]; }
panel_below() { [ "$(panel_height)" -lt "$1" ]; }
read -r tx ty tw th <<<"$(value layertab.Mapping)"
xdotool mousemove --sync $((2 * tx + tw)) $((2 * ty + th)) click 1
in_probe() { [ -n "$(value "$1")" ]; }
wait_for in_probe layertool.MapListPanel || fail "a click did not show the Mapping tab"
panel_below 108 || fail "the list's panel starts $(panel_height) high, not at its least height"
column mapping-low 0
# The More menu stands in for the buttons that do not show.
read -r mx my mw mh <<<"$(value layertool.MapMenuButton)"
xdotool mousemove --sync $((2 * mx + mw)) $((2 * my + mh)) click 1
wait_for grep -q "^popup.item	.*LayerProperties.Transformation.Edit$" "$probe" ||
  fail "the More menu offers no Edit while the button does not show"
grep -q "^popup.item	.*LayerProperties.Transformation.Reload$" "$probe" ||
  fail "the More menu offers no Reload while the button does not show"
settled_shot mapping-more-menu
xdotool key --clearmodifiers Escape
wait_for sh -c "! grep -q '^popup	' '$probe'" || fail "Escape kept the More menu"
drag_divider 80
wait_for panel_at_least 134 ||
  fail "dragging the divider did not make the list's panel higher ($(value layertool.MapListPanel))"
column mapping-tab 1
drag_divider -80
wait_for panel_below 108 ||
  fail "dragging the divider back did not make the list's panel lower ($(value layertool.MapListPanel))"
column mapping-low-again 0
echo "$script: passed"
