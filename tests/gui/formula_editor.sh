#!/usr/bin/env bash
# The formula editor in Zv5, on a private Xvfb display with openbox and a user of its own: a fractal
# window draws the Burning Ship of the standard formula file; the file opened in the editor (handed to
# the running program) has a line of the formula changed through Go to Line Number and typing, and is
# saved with Ctrl+S. The file keeps every other byte and its LF line ends, and the fractal window,
# whose layer uses the formula, draws the changed formula. Screenshots of the editor with its
# highlighting are kept in the light palette and, through the host program, in a dark one. Matching
# Templates (Ctrl+J) shows its memo as high at every open, and as high as the user last dragged it.
#
#   tests/gui/formula_editor.sh OUTPUT_DIR ZV5 EDITOR_HOST ZVDRIVER STANDARD_ZFM
set -euo pipefail
output="$1" program="$2" host="$3" driver="$4" standard="$5"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"
mkdir -p "$output"
start_session 1280 900

docs="$WORKDIR/docs"
mkdir -p "$docs"
cp "$standard" "$docs/Standard.zfm"
cat >"$docs/ship.zpr" <<PAR
Ship {
fractal:
  title="Ship" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.4/-0.6 magn=0.8
formula:
  filename="Standard.zfm" entry="BurningShip" maxiter=100 percheck=0
}
PAR
"$driver" config-set Folder Formula "$docs" >/dev/null
"$driver" config-set Fractal DefaultFile "$docs/ship.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Ship >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null
"$driver" config-set Editor LineNumbers 1 >/dev/null

"$program" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
settle "$window" --quiet 1 --save "$output/ship.png" >/dev/null || fail "the fractal window did not settle"

# The running program takes the file from a second start and opens it in the editor.
"$program" "$docs/Standard.zfm" >>"$WORKDIR/program.log" 2>&1 || fail "the hand-off failed"
settle "$window" --changed-from "$output/ship.png" --quiet 1 --save "$output/opened.png" >/dev/null ||
  fail "the editor did not open"

line=$(grep -n 'z = sqr(abs(real(z))' "$docs/Standard.zfm" | head -n1 | cut -d: -f1)
[ -n "$line" ] || fail "the Burning Ship's loop line is not in the standard file"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+g
goto=$(find_window '^Go to Line Number$') || fail "Go to Line Number did not open"
xdotool windowactivate --sync "$goto" key --clearmodifiers ctrl+a type "$line"
xdotool key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Go to Line Number$'" || fail "the dialog stayed"
xdotool windowactivate --sync "$window" key --clearmodifiers Home shift+End
xdotool type --delay 20 '  z = sqr(z) + #pixel'
xdotool key --clearmodifiers ctrl+s
wait_for grep -q '^  z = sqr(z) + #pixel$' "$docs/Standard.zfm" || fail "the edit was not saved"
/usr/bin/python3 - "$standard" "$docs/Standard.zfm" "$line" <<'PY' || fail "the saved file differs beyond the edited line"
import sys
old, new, line = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3])
a, b = old.split(b"\n"), new.split(b"\n")
a[line - 1] = b"  z = sqr(z) + #pixel"
sys.exit(0 if a == b else 1)
PY
settle "$window" --quiet 1 --save "$output/editor-light.png" >/dev/null || fail "the editor did not settle"
/usr/bin/python3 "$here/check_editor.py" highlighted "$output/editor-light.png" ||
  fail "the editor shows no highlighting"

# The fractal window draws the changed formula once the editor is closed.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+F4
settle "$window" --changed-from "$output/editor-light.png" --quiet 1 --save "$output/changed.png" >/dev/null ||
  fail "the window did not settle after the editor closed"
/usr/bin/python3 "$here/check_editor.py" redrawn "$output/ship.png" "$output/changed.png" ||
  fail "the fractal window did not draw the changed formula"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

# The editor in a dark palette.
"$driver" config-set General StartupAction 0 >/dev/null
"$host" --dark "$docs/Standard.zfm" >>"$WORKDIR/program.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
window=$(find_window '^Zarvex Orbita') || fail "the host's main window did not appear"
settle "$window" --quiet 1 --save "$output/editor-dark.png" >/dev/null || fail "the dark editor did not settle"
/usr/bin/python3 "$here/check_editor.py" highlighted "$output/editor-dark.png" dark ||
  fail "the dark editor shows no readable highlighting"
kill "$host_pid"
wait "$host_pid" 2>/dev/null || true

# Matching Templates (Ctrl+J after "d") shows its memo as high at every open, and as high as the user
# dragged it the time before ("templates-N.png"); OK and Cancel stand right of the list, and the memo,
# as wide as the list, reaches down to the dialog's bottom edge.
"$program" "$docs/Standard.zfm" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear with the editor"
settle "$window" --quiet 1 >/dev/null || fail "the editor did not settle"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+End Return
xdotool type --delay 20 'd'
# The memo's top and height and the list's bottom in a shot of the dialog: the two tall white areas
# left of the buttons' column, the memo the lower one. The memo ends near the dialog's bottom edge and
# left of the buttons' column, where the buttons stand beside the list.
memo_of() {  # SHOT
  /usr/bin/python3 - "$1" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
w, h = image.size
x = w - 120
runs, start = [], None
for y in range(h):
    white = min(image.getpixel((x, y))) >= 245
    if white and start is None:
        start = y
    elif not white and start is not None:
        runs.append((start, y))
        start = None
tall = [r for r in runs if r[1] - r[0] >= 20]
if len(tall) < 2:
    sys.exit(f"{sys.argv[1]}: no list above a memo (white runs {runs})")
top, bottom = tall[-1]
if h - bottom > 20:
    sys.exit(f"{sys.argv[1]}: the memo ends {h - bottom} pixels above the dialog's bottom: a row of buttons below it")
y = (top + bottom) // 2
right = max(xx for xx in range(w) if min(image.getpixel((xx, y))) >= 245)
if right > w - 80:
    sys.exit(f"{sys.argv[1]}: the memo reaches {w - right} pixels from the right edge: no room for the buttons")
print(top, bottom - top, tall[-2][1])
PY
}
open_templates() {  # N DRAG: the memo's height at open N, then its divider dragged by DRAG pixels
  local dialog top height bottom found
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+j
  dialog=$(find_window "^Templates Matching 'd'\$") || fail "Ctrl+J after d opened no Matching Templates"
  settle "$dialog" --save "$output/templates-$1.png" >/dev/null || fail "Matching Templates did not settle"
  found=$(memo_of "$output/templates-$1.png") || fail "templates-$1.png does not show the dialog's list and memo"
  read -r top height bottom <<<"$found"
  memo=$height
  if [ "$2" != 0 ]; then
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    # Relative to the dialog: the geometry's origin is the window manager's frame, not the client.
    xdotool mousemove --window "$dialog" --sync $((WIDTH - 30)) $(((top + bottom) / 2)) mousedown 1 \
      mousemove --window "$dialog" --sync $((WIDTH - 30)) $(((top + bottom) / 2 + $2 / 2)) \
      mousemove --window "$dialog" --sync $((WIDTH - 30)) $(((top + bottom) / 2 + $2)) mouseup 1
    settle "$dialog" --save "$output/templates-$1-dragged.png" >/dev/null || fail "the dragged dialog did not settle"
    found=$(memo_of "$output/templates-$1-dragged.png") || fail "templates-$1-dragged.png does not show the list and memo"
    read -r top height bottom <<<"$found"
    [ "$height" -ge $((memo - $2 - 2)) ] && [ "$height" -le $((memo - $2 + 2)) ] ||
      fail "the drag by $2 made the memo $height high from $memo"
  fi
  xdotool windowactivate --sync "$dialog" key --clearmodifiers Escape
  wait_for no_window "^Templates Matching 'd'\$" || fail "Escape kept Matching Templates"
}
no_window() { ! xdotool search --onlyvisible --name "$1"; }
near() { [ "$1" -ge $(($2 - 1)) ] && [ "$1" -le $(($2 + 1)) ]; }
open_templates 1 0
first=$memo
open_templates 2 0
near "$memo" "$first" || fail "the second open showed the memo $memo high, the first $first"
open_templates 3 -30
near "$memo" "$first" || fail "the third open showed the memo $memo high, the first $first"
open_templates 4 0
near "$memo" $((first + 30)) || fail "the memo dragged to $((first + 30)) came back $memo high"
open_templates 5 0
near "$memo" $((first + 30)) || fail "the memo came back $memo high the second time, not $((first + 30))"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
