#!/usr/bin/env bash
# Render to Disk from the fractal window, on a private Xvfb display with openbox: Ctrl+R opens the
# dialog for the window's document; a destination typed without extension whose ".png" name already
# exists asks before anything is replaced, and No keeps the dialog and the file; a new name goes into
# the render queue, which runs the job at once: it writes the image (PIL reads it, at the dialog's size,
# showing the window's picture) and its log says it finished; the render tool panel is expanded (shot
# "queued"); opened again, it keeps the size, and a 2 x 2 tile split writes four tile images.
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/render_dialog.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=render_dialog.sh
. "$here/fractal_session.sh"

"$driver" doc-render "$docs/doc.zpr" Whole 160 120 "$WORKDIR/expected.png" --threads "$threads" --formulas "$docs" >/dev/null
"$driver" config-set Folder Export "$WORKDIR/out" >/dev/null
open_default_set_at_start
printf 'not to be replaced' >"$WORKDIR/out/pic.png"

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the default parameter set did not complete"
window=$(find_window '^Zarvex Orbita')

xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
wait_keyboard "^Render 'Fractal1' to Disk\$" DestinationFileInput "Ctrl+R showed no render dialog ready for typing"
settled_shot dialog
# The destination box has the focus; the width box is four tab stops on (Browse, Format, Options).
type_destination() {
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$1"
}
type_destination "$WORKDIR/out/pic"
xdotool key --clearmodifiers Tab Tab Tab Tab ctrl+a
xdotool type --delay 5 160
xdotool key --clearmodifiers shift+Tab shift+Tab shift+Tab shift+Tab Return
question=$(find_window '^Confirmation$') || fail "an existing pic.png was not asked about"
wait_active "$question" || fail "the question did not take the keyboard"
settled_shot question
xdotool key --clearmodifiers alt+n
wait_for sh -c "! xdotool search --onlyvisible --name '^Confirmation\$'" || fail "No did not close the question"
find_window "^Render 'Fractal1' to Disk\$" >/dev/null || fail "No closed the render dialog"
[ "$(cat "$WORKDIR/out/pic.png")" = 'not to be replaced' ] || fail "pic.png was changed"

# No gave the focus back to the destination.
wait_keyboard "^Render 'Fractal1' to Disk\$" DestinationFileInput "No did not give the keyboard back to the destination box"
type_destination "$WORKDIR/out/pic2"
xdotool key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name \"^Render 'Fractal1' to Disk\\\$\"" || fail "OK kept the dialog open"
wait_working 'value renderstatus' test -f "$WORKDIR/out/pic2.png" || fail "the job wrote no pic2.png"
wait_working 'value renderstatus' grep -q 'Job finished\.' "$WORKDIR/out/pic2.log" || fail "the job's log does not say it finished"
shot queued
[ "$(cat "$WORKDIR/out/pic.png")" = 'not to be replaced' ] || fail "pic.png was changed"
/usr/bin/python3 - "$WORKDIR/out/pic2.png" "$WORKDIR/expected.png" <<'PY' || fail "the rendered image is not the window's picture"
import sys
from PIL import Image, ImageChops
rendered = Image.open(sys.argv[1]).convert("RGB")
expected = Image.open(sys.argv[2]).convert("RGB")
assert rendered.size == (160, 120), rendered.size
# Anti-aliasing ("Normal") softens the edges of the set; the rest is the same picture.
diff = ImageChops.difference(rendered, expected).convert("L")
far = sum(1 for v in diff.getdata() if v > 48)
assert far < 0.05 * 160 * 120, far
PY

# The dialog opens again with the last values (160 wide); split into the default 2 x 2 tiles, one job
# per tile writes its quarter.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
wait_keyboard "^Render 'Fractal1' to Disk\$" DestinationFileInput "Ctrl+R showed no render dialog again ready for typing"
type_destination "$WORKDIR/out/tiled"
# The check box's letter checks it at once: Enter right after it, as a quick typist presses it, renders
# in tiles.
xdotool key --clearmodifiers alt+n Return
for tile in A1 B1 A2 B2; do
  wait_for test -f "$WORKDIR/out/tiled $tile.png" || fail "no image of tile $tile"
done
/usr/bin/python3 - "$WORKDIR/out" <<'PY' || fail "the tiles do not have the tile size"
import sys
from PIL import Image
for tile in ("A1", "B1", "A2", "B2"):
    size = Image.open(f"{sys.argv[1]}/tiled {tile}.png").size
    assert size == (80, 60), (tile, size)
PY
echo "$script: passed"
