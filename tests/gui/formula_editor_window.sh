#!/usr/bin/env bash
# The formula editor window of Zv5 as a user meets it, on a private Xvfb display with openbox, at scale 1
# or 2:
# 1. A start that finds the program not the desktop's default asks in the File Type Associations
#    question, centred on the screen with its frame; "Don't ask this again" and Cancel go on.
# 2. The file given on the command line opens in an editor. Go to Line Number (Ctrl+G) opens centred
#    over the main window, its caption whole in the title bar; the Save As dialog opens centred too.
# 3. Ctrl+Q right after a keystroke drops down the list of entries, which still lists every entry once
#    the 300 ms tracking of the entry under the caret has passed: Home and Enter go to the first entry.
# 4. Escape closes the list, and what is typed next goes into the text.
# 5. F1 with the caret inside a word opens that word's help page, as with the caret after it.
# 6. A second file handed to the running program has its own commands: Next Section goes to its label.
# 7. Options > Update Public Formulas opens centred on the screen at its first open.
# Each check saves the text with Ctrl+S and reads the file, or reads the windows' places. Screenshots go
# to OUTPUT_DIR as associations-Nx.png, goto-Nx.png, list-Nx.png, update-Nx.png.
#
#   tests/gui/formula_editor_window.sh OUTPUT_DIR 1|2 ZV5 ZVDRIVER
set -euo pipefail
output="$1" scale="$2" program="$3" driver="$4"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"
fail() {
  echo "formula_editor_window.sh (${scale}x): $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -f "${file:-}" ] && sed "s/^/  file: /" "$file" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure-${scale}x.png" 2>/dev/null
  exit 1
}
mkdir -p "$output"
start_session $((1280 * scale)) $((900 * scale))

docs="$WORKDIR/docs"
mkdir -p "$docs/Public"
file="$docs/Two.zfm"
printf 'Alpha {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| < 4\n}\n\nBeta {\ninit:\n  z = #pixel\nloop:\n  z = z^3 + #pixel\nbailout:\n  |z| < 4\n}\n' >"$file"
"$driver" config-set Folder Formula "$docs" >/dev/null
"$driver" config-set Folder FormulaPublic "$docs/Public" >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null
"$driver" config-set General CheckAssocAtStartup 1 >/dev/null

# The window's frame on the screen: X Y W H.
frame_of() {
  local x y w h extents
  eval "$(xwininfo -id "$1" | awk -F: '{gsub(/ /, "", $2)} /Absolute upper-left X/ {print "x=" $2}
    /Absolute upper-left Y/ {print "y=" $2} /^  Width/ {print "w=" $2} /^  Height/ {print "h=" $2}')"
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r left right top bottom <<<"${extents:-0 0 0 0}"
  echo $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}
# centred WHAT WINDOW X Y W H [TOLERANCE]: the window's frame is centred on the rectangle, within 12 pixels
# (the frame the program reckons with before the window manager has drawn one may differ a little) or
# the tolerance given (Qt centres a dialog over its window a little above the middle).
centred() {
  local what="$1" fx fy fw fh
  read -r fx fy fw fh <<<"$(frame_of "$2")"
  local dx=$(((2 * fx + fw) - (2 * $3 + $5))) dy=$(((2 * fy + fh) - (2 * $4 + $6))) tolerance=$((2 * ${7:-12} * scale))
  [ "${dx#-}" -le "$tolerance" ] && [ "${dy#-}" -le "$tolerance" ] ||
    fail "$what is not centred: its frame $fw x $fh at $fx,$fy, the centre $(($3 + $5 / 2)),$(($4 + $6 / 2))"
}
screen_rect() { xwininfo -root | awk -F: '{gsub(/ /, "", $2)} /^  Width/ {w=$2} /^  Height/ {h=$2} END {print 0, 0, w, h}'; }
gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
saved_has() { grep -q -- "$1" "$file"; }

# 1. The question before the main window.
QT_SCALE_FACTOR="$scale" "$program" "$file" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
ask=$(find_window '^File Type Associations$') || fail "a start without the associations did not ask"
settle "$ask" --save "$output/associations-${scale}x.png" >/dev/null || fail "the question did not settle"
# shellcheck disable=SC2046
centred "the File Type Associations question" "$ask" $(screen_rect)
xdotool windowactivate --sync "$ask" key --clearmodifiers alt+d
# The check box's mnemonic clicks it as a button does, pressed for a moment: Escape waits for that.
settle "$ask" --changed-from "$output/associations-${scale}x.png" >/dev/null || fail "Alt+D did not check the box"
xdotool key --clearmodifiers Escape
window=$(find_window '^Zarvex Orbita$') || fail "Cancel did not go on to the main window"
wait_for sh -c "xdotool search --onlyvisible --name '^Zarvex Orbita\$' >/dev/null && ! xdotool search --onlyvisible --name '^File Type'" ||
  fail "the question stayed"
settle "$window" --quiet 0.5 >/dev/null || fail "the editor did not settle"
read -r mx my mw mh <<<"$(frame_of "$window")"

# 2. Go to Line Number and Save As, centred over the main window; the caption whole.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+g
goto=$(find_window '^Go to Line Number$') || fail "Ctrl+G opened no Go to Line Number"
settle --save "$output/goto-${scale}x.png" >/dev/null || fail "the screen did not settle"
centred "Go to Line Number" "$goto" "$mx" "$my" "$mw" "$mh" 50
read -r gx gy gw _ <<<"$(frame_of "$goto")"
/usr/bin/python3 "$here/check_editor.py" caption "$output/goto-${scale}x.png" "$gx" "$gy" "$gw" ||
  fail "the window manager cut the caption of Go to Line Number"
xdotool windowactivate --sync "$goto" key --clearmodifiers Escape
wait_for gone '^Go to Line Number$' || fail "Escape kept Go to Line Number"
xdotool windowactivate --sync "$window" key --clearmodifiers alt+f a
save=$(find_window '^Save Formula File$') || fail "Save As opened no save dialog"
centred "the save dialog" "$save" "$mx" "$my" "$mw" "$mh" 50
xdotool windowactivate --sync "$save" key --clearmodifiers Escape
wait_for gone '^Save Formula File$' || fail "Escape kept the save dialog"

# 3. A keystroke, at once Ctrl+Q: the list holds both entries after the tracking's delay has passed.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+End Return x ctrl+q
settle --quiet 1 --save "$output/list-${scale}x.png" >/dev/null || fail "the list did not settle"
xdotool key --clearmodifiers Home Return
xdotool type --delay 20 'Q1'
xdotool key --clearmodifiers ctrl+s
wait_for saved_has Q1 || fail "Ctrl+S did not save what was typed"
/usr/bin/python3 - "$file" <<'PY' || fail "the first entry of the list was not the one gone to"
import sys
text = open(sys.argv[1]).read()
alpha = text[:text.index("Beta {")]
sys.exit(0 if "Q1" in alpha else f"Q1 not in the first entry:\n{text}")
PY

# 4. Escape closes the list; the next keys go into the text.
xdotool key --clearmodifiers ctrl+End ctrl+q
settle --quiet 0.5 >/dev/null || fail "the list did not settle"
xdotool key --clearmodifiers Escape
xdotool type --delay 20 'E2'
xdotool key --clearmodifiers ctrl+s
wait_for saved_has E2 || fail "after Escape from the list the keys did not reach the text"

# 5. F1 after the word and inside it open the same page, not the index.
help_page() {  # KEYS: the title of the help window that F1 opens after the keys
  local help title
  # shellcheck disable=SC2086
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+g
  goto=$(find_window '^Go to Line Number$') || fail "Ctrl+G opened no Go to Line Number"
  xdotool windowactivate --sync "$goto" key --clearmodifiers ctrl+a type 5
  xdotool key --clearmodifiers Return
  wait_for gone '^Go to Line Number$' || fail "the dialog stayed"
  # shellcheck disable=SC2086
  xdotool windowactivate --sync "$window" key --clearmodifiers End $1 F1
  wait_for sh -c "xdotool search --onlyvisible --name . getwindowname %@ | grep -v -e '^Zarvex Orbita\$' -e '^Compiler Messages\$'" ||
    fail "F1 opened no help window"
  help=$(xdotool search --onlyvisible --name . | while read -r id; do
    name=$(xdotool getwindowname "$id"); [ "$name" != "Zarvex Orbita" ] && echo "$id"; done | head -n1)
  title=$(xdotool getwindowname "$help")
  xdotool windowactivate --sync "$help" key --clearmodifiers alt+F4 2>/dev/null || true
  wait_for gone "^$title\$" || fail "the help window did not close"
  echo "$title"
}
# Line 5 is "  z = sqr(z) + #pixel": twelve characters left of its end is right after "sqr".
lefts() { printf 'Left %.0s' $(seq "$1"); }
after=$(help_page "$(lefts 12)")
inside=$(help_page "$(lefts 13)")
[ "$after" != "Help index" ] || fail "F1 after sqr showed the help index"
[ "$inside" = "$after" ] || fail "F1 inside sqr showed '$inside', after it '$after'"

# 6. A second file handed to the running program opens in a window of its own, whose commands act on
#    it: Next Section goes to its first label.
second="$docs/Second.zfm"
printf 'Gamma {\ninit:\n  z = 0\n}\n' >"$second"
settle "$window" --quiet 0.5 --save "$WORKDIR/before-second.png" >/dev/null || fail "the editor did not settle"
QT_SCALE_FACTOR="$scale" "$program" "$second" >>"$WORKDIR/program.log" 2>&1 || fail "the hand-off of a second file failed"
settle "$window" --changed-from "$WORKDIR/before-second.png" --quiet 0.5 --save "$output/second-${scale}x.png" >/dev/null ||
  fail "the second file did not open"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+Home ctrl+shift+Down
xdotool type --delay 20 'S3'
xdotool key --clearmodifiers ctrl+s
wait_for grep -q '^S3init:' "$second" || fail "Next Section in the second window did not go to its label"
! grep -q S3 "$file" || fail "the keys of the second window reached the first one's file"

# 7. The update dialog's first open.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+o u
update=$(find_window '^Update Public Formulas$') || fail "Options > Update Public Formulas opened no dialog"
settle "$update" --save "$output/update-${scale}x.png" >/dev/null || fail "the dialog did not settle"
# shellcheck disable=SC2046
centred "Update Public Formulas" "$update" $(screen_rect)
xdotool windowactivate --sync "$update" key --clearmodifiers Escape
wait_for gone '^Update Public Formulas$' || fail "Escape kept the update dialog"
echo "formula_editor_window.sh (${scale}x): passed"
