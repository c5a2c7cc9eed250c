#!/usr/bin/env bash
# The fractal window's own tool bar, general pop-up, commands and auto-scroll, on a private Xvfb display
# with openbox: the window's tool bar replaces the main one and shows its sixteen buttons with Normal
# and Fractal down; the Select button sets select mode; a plain drag draws a new selection box and the
# status bar says the drag resizes it; the right button pops up the general menu; F3
# turns animate mode on (" (Animating)" in the caption) and off; Render to Disk opens its dialog and
# Escape closes it; Duplicate (Ctrl+D) opens a second window with the same pixels; dragging the selection
# box to the bottom edge of a window smaller than its image scrolls it by 20 pixels a step until the
# end. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/fractal_tools.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_tools.sh
. "$here/fractal_session.sh"

make_document() {  # NAME WIDTH HEIGHT
  whole_set "$docs/$1.par" "$1" "$2" "$3" 128
  "$driver" zfr-write "$docs/$1.par" Whole "$2" "$3" "$docs/$1.zfr" --formulas "$docs" >/dev/null
}
make_document small 320 240
make_document large 1400 1100
"$driver" zfr-read "$docs/small.zfr" "$WORKDIR/expected.png" --formulas "$docs" >/dev/null

button() { value "button.$1"; }  # X Y W H DOWN ENABLED VISIBLE
click_button() {
  read -r bx by bw bh _ <<<"$(button "$1")"
  xdotool mousemove --sync $((bx + bw / 2)) $((by + bh / 2)) click 1
  # Away again, so the status bar leaves the button's hint.
  xdotool mousemove --sync 700 600
}

ZV_PROBE_FILE="$probe" "$program" "$docs/small.zfr" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title small "the fractal window did not open"
wait_value status0 " Completed" "the window did not complete"
window=$(find_window '^Zarvex Orbita$') || fail "no main window"

# The sixteen buttons show in one row, none overlapping, Normal and Fractal down.
buttons="NewButton OpenButton BrowseButton SaveButton SaveParametersButton FractalButton GradientButton NormalButton
  SelectButton SwitchButton HelpButton UndoButton RedoButton CopyButton PasteButton RenderButton"
last=-1 row=""
# The window's bar takes the main one's place once the window is active: wait until all of it shows,
# then read one probe.
wait_for sh -c "grep -q '^button.RenderButton' '$probe' && ! grep '^button' '$probe' | grep -q ' 0\$'" ||
  fail "the window's tool bar does not show"
# The probe is replaced by a rename every 50 ms: cat reads the one file it opened, where cp may refuse.
cat "$probe" > "$WORKDIR/bar"
settled_shot toolbar
button_now() { awk -F'\t' -v key="button.$1" '$1 == key { print $2 }' "$WORKDIR/bar"; }
for name in $buttons; do
  read -r bx by bw bh down enabled visible <<<"$(button_now "$name")"
  [ "$visible" = 1 ] || fail "$name does not show"
  [ -z "$row" ] && row=$by
  [ "$by" = "$row" ] || fail "$name is not in the row ($by, not $row)"
  [ "$bx" -gt "$last" ] || fail "$name overlaps the button before it"
  last=$((bx + bw - 1))
done
[ "$(button_now NormalButton | cut -d' ' -f5)" = 1 ] || fail "Normal is not down"
[ "$(button_now FractalButton | cut -d' ' -f5)" = 1 ] || fail "Fractal is not down"
[ "$(button_now UndoButton | cut -d' ' -f6)" = 0 ] || fail "Undo is enabled in a fresh window"
rects=()
for name in $buttons; do rects+=("$(button_now "$name" | cut -d' ' -f1-4 | tr ' ' ,)"); done
/usr/bin/python3 "$here/check_fractal_tools.py" "$output/toolbar.png" "${rects[@]}" || fail "the tool bar's artwork is wrong"

# The Select button sets select mode; Normal leaves it.
click_button SelectButton
wait_value mode 2 "the Select button did not set select mode"
[ "$(button SelectButton | cut -d' ' -f5)" = 1 ] || fail "Select is not down in select mode"
shot select-mode
click_button NormalButton
wait_value mode 0 "the Normal button did not leave select mode"

probe_has() {  # AWK-CONDITION: some probe line ($1 the key, $2 the value) meets it
  awk -F'\t' "$1 { found = 1 } END { exit !found }" "$probe" 2>/dev/null
}
# A plain drag on the display draws a new box from the press; the status bar says from the start that
# the drag resizes it. Esc closes the box and leaves select mode.
read -r x y w h <<<"$(value display)"
xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) mousedown 1
for step in 6 12 18 24 30; do xdotool mousemove --sync $((x + w / 2 + step)) $((y + h / 2 + step)); done
wait_for probe_has '$1 == "selection" && $2 ~ /^3 / && $2 !~ / 4$/' || fail "the drag drew no box ($(value selection))"
wait_value status0 " Drag to resize the selection box. Use Ctrl to stretch, Esc to cancel." \
  "drawing a new box does not say that the drag resizes it"
shot new-box
xdotool mouseup 1
wait_for probe_has '$1 == "selection" && $2 ~ /^1 /' || fail "releasing left the box busy ($(value selection))"
xdotool key --clearmodifiers Escape
wait_value mode 0 "Esc did not close the new box"

# The right button pops up the general menu.
read -r x y w h <<<"$(value display)"
xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 3
wait_value popup 1 "the right button showed no pop-up"
settled_shot general-menu
xdotool key Escape
wait_value popup 0 "Esc did not close the pop-up"

# F3: animate mode, shown in the caption.
xdotool windowactivate --sync "$window" key --clearmodifiers F3
wait_for sh -c "grep -q '^title	small (Animating)\$' '$probe'" || fail "F3 did not turn animate mode on"
xdotool key --clearmodifiers F3
wait_value title small "F3 did not turn animate mode off"

# Render to Disk: the button opens the render dialog; Escape closes it.
click_button RenderButton
dialog=$(find_window "^Render 'small' to Disk\$") || fail "Render to Disk showed no dialog"
settled_shot render-dialog
xdotool windowactivate --sync "$dialog" key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name \"^Render 'small' to Disk\\\$\"" || fail "Escape kept the dialog"

# Ctrl+D: a second window with the same pixels.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+d
wait_value windows 2 "Ctrl+D did not duplicate the window"
wait_value title "Copy of small" "the copy does not carry the copy's title"
wait_value status0 " Completed" "the copy is not complete"
shot_until same duplicated "$WORKDIR/expected.png"

# A window smaller than its image: dragging the selection box to the bottom edge scrolls. Each step
# waits for the state the one before it leads to, so a slow machine only takes longer.
xdotool key --clearmodifiers ctrl+F4
wait_value windows 1 "Ctrl+F4 did not close the copy"
ZV_PROBE_FILE="$probe" "$program" "$docs/large.zfr" >>"$WORKDIR/program.log" 2>&1 &
wait_value title large "the large window did not open"
wait_value status0 " Completed" "the large window did not complete"
read -r _ _ hmax vmax <<<"$(value scroll)"
[ "$vmax" -gt 40 ] || fail "the large window needs no vertical scrolling ($(value scroll))"
xdotool key --clearmodifiers F6
wait_value mode 2 "F6 did not set select mode"
wait_for probe_has '$1 == "selection" && $2 ~ /^1 /' || fail "select mode shows no idle box ($(value selection))"
read -r vx vy vw vh <<<"$(value viewport)"
read -r x y w h <<<"$(value display)"
read -r _ bx by half <<<"$(value selection)"
# Grab the box inside, where the viewport shows it, above the bottom strip: at its centre, or as far
# down the viewport as that.
cx=$((x + bx)) cy=$((y + by))
[ "$cy" -lt $((vy + vh - 60)) ] || cy=$((vy + vh - 60))
[ "$cy" -gt $((y + by - half + 8)) ] || fail "the box does not show in the viewport ($(value selection); viewport $vy $vh)"
xdotool mousemove --sync "$cx" "$cy"
xdotool mousedown 1
wait_for probe_has '$1 == "selection" && $2 ~ /^2 /' || fail "the press did not take the box ($(value selection))"
for step in 10 20 30 40; do xdotool mousemove --sync "$cx" $((cy + step)); done
wait_for probe_has "\$1 == \"selection\" && \$2 !~ / $by [0-9]+\$/" || fail "the box did not follow the drag ($(value selection))"
xdotool mousemove --sync "$cx" $((vy + vh - 10))
# Scrolling started: it runs, or it has moved the view already.
wait_for probe_has '($1 == "autoscroll" && $2 == 1) || ($1 == "scroll" && $2 !~ /^0 0 /)' ||
  fail "dragging the box into the bottom strip did not start scrolling (autoscroll $(value autoscroll), scroll $(value scroll))"
# The shot shows the view once it has moved down.
wait_for probe_has '$1 == "scroll" && $2 !~ /^0 0 /' || fail "the view did not scroll ($(value scroll))"
shot auto-scroll
wait_value scroll "0 $vmax $hmax $vmax" "the scrolling did not reach the end"
wait_value autoscroll 0 "the scrolling did not stop at the end"
xdotool mouseup 1
echo "fractal_tools.sh: passed"
