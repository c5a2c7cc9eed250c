#!/usr/bin/env bash
# The render list and the render dialog in Zv5 (the fractal window host's probe), on a private Xvfb
# display with openbox.
# MODE list: a job submitted from the render dialog (Ctrl+R) appears in the Render to Disk tool window
# while it runs, writes its image and leaves the list (shot "running"); then, in a program whose files
# may not grow past 200 KB (a full disk as the job meets it), a job stays in the list with the error
# that stopped it, in its row and, every line of it, in the status (shot "full-disk"). Last, a job of a
# parameter file's three sets says in its row and status which set it calculates (shot "part"); its
# dialog shows no tile boxes though the single dialog kept a tile split, shows its list of sets in the
# button face colour under All (shot "sets"), and its frame boxes are empty unless a custom range is
# chosen (shots "frames-entire", "frames-custom").
# MODE scale2: at scale 2 on a 1600 x 1000 screen the render dialog lies on the screen with its OK
# button on it (shot "scale2"); Escape closes it.
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/render_list.sh OUTPUT_DIR list|scale2 PROGRAM ZVDRIVER
set -euo pipefail
output="$1" mode="$2" program="$3" driver="$4"
here=$(cd "$(dirname "$0")" && pwd)
script=render_list.sh
if [ "$mode" = scale2 ]; then SESSION_WIDTH=1600 SESSION_HEIGHT=1000; fi
. "$here/fractal_session.sh"

# Deep enough that a job of 1600 x 1200 calculates for a while at any machine's speed.
whole_set "$docs/doc.zpr" "Whole Set" 320 240 4000
"$driver" config-set Folder Export "$WORKDIR/out" >/dev/null
open_default_set_at_start

# start_program [FILE_SIZE_LIMIT_KB] [SCALE]: a program whose default window has completed.
start_program() {
  rm -f "$probe"
  (
    # A file that would grow past the limit fails its write (EFBIG) instead of ending the program.
    trap '' XFSZ
    [ -z "${1:-}" ] || ulimit -f "$1"
    QT_SCALE_FACTOR="${2:-1}" ZV_PROBE_FILE="$probe" exec "$program"
  ) >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  wait_value title Fractal1 "the start-up action opened no window"
  wait_value status0 " Completed" "the default parameter set did not complete"
  window=$(find_window '^Zarvex Orbita')
}
stop_program() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  wait_for sh -c "! kill -0 $program_pid" || fail "the program did not end at Alt+F4"
}
has_probe() { grep -qE "$1" "$probe"; }
dialog_title="^Render 'Fractal1' to Disk\$"
open_dialog() {
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
  find_window "$dialog_title" >/dev/null || fail "Ctrl+R showed no render dialog"
  wait_for has_probe '^renderok	' || fail "the render dialog shows no OK button"
}
# submit NAME WIDTH: a job of that width (the height follows the window's aspect) into out/NAME.png.
submit() {
  open_dialog
  # The destination box has the focus; the width box is four tab stops on (Browse, Format, Options).
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$WORKDIR/out/$1"
  xdotool key --clearmodifiers Tab Tab Tab Tab ctrl+a
  xdotool type --delay 5 "$2"
  xdotool key --clearmodifiers shift+Tab shift+Tab shift+Tab shift+Tab Return
  wait_for sh -c "! xdotool search --onlyvisible --name \"$dialog_title\"" || fail "OK kept the render dialog open"
}

if [ "$mode" = scale2 ]; then
  start_program "" 2
  open_dialog
  wait_for has_probe '^renderdialog	' || fail "the probe does not see the render dialog"
  shot scale2
  read -r x y w h <<<"$(value renderdialog)"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1600 ] && [ $((y + h)) -le 1000 ] ||
    fail "the render dialog at $x $y ${w}x$h leaves the 1600 x 1000 screen"
  read -r x y w h <<<"$(value renderok)"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1600 ] && [ $((y + h)) -le 1000 ] ||
    fail "the OK button at $x $y ${w}x$h is off the 1600 x 1000 screen"
  xdotool key --clearmodifiers Escape
  wait_for sh -c "! xdotool search --onlyvisible --name \"$dialog_title\"" || fail "Escape kept the render dialog open"
  echo "$script: passed"
  exit 0
fi

# A job that runs long enough to be seen: it shows in the list while it loads or calculates.
start_program
submit big 1600
wait_for has_probe '^renderrow\.0	big\|(Loading|Calculating)' || fail "the running job is not in the render list: $(ls "$WORKDIR/out" "$XDG_DATA_HOME"/zarvex-orbita/System 2>&1 | tr "\n" " ")"
shot running
wait_working 'value renderstatus' test -f "$WORKDIR/out/big.png" || fail "the job wrote no big.png"
wait_working 'value renderstatus' grep -q 'Job finished\.' "$WORKDIR/out/big.log" || fail "the job's log does not say it finished"
wait_for has_probe '^renderrows	0$' || fail "the finished job stayed in the render list"
/usr/bin/python3 - "$WORKDIR/out/big.png" <<'PY' || fail "big.png is not a 1600 x 1200 image"
import sys
from PIL import Image
assert Image.open(sys.argv[1]).size == (1600, 1200)
PY
stop_program

# The same job where no file may grow past 200 KB: its image (or a band before it) cannot be saved.
start_program 200
submit full 1600
wait_for has_probe '^renderrow\.0	full\|Error saving .*The destination drive may be full' || fail "the render list does not show the job's error"
wait_for has_probe '^renderstatus	Error saving .*The destination drive may be full' || fail "the status does not show the job's error"
wait_for has_probe '^renderstatuslines	whole$' || fail "the status shows only part of the error's lines"
shot full-disk
grep -q 'Error saving .*The destination drive may be full' "$WORKDIR/out/full.log" || fail "the job's log does not have the error"
stop_program

# A parameter file of three sets, added through the list's Add menu behind the failed job, after a
# tile split was chosen in the single dialog: it shows no tile boxes and its list of sets in the button
# face colour (shot "sets"); while its slow second set calculates, its row and the status say "2 of 3"
# (shot "part"); it writes the three images.
{
  whole_set /dev/stdout "Quick One" 320 240 10 | sed 's/^Whole {/One {/'
  whole_set /dev/stdout "Slow Two" 320 240 4000 | sed 's/^Whole {/Two {/'
  whole_set /dev/stdout "Quick Three" 320 240 10 | sed 's/^Whole {/Three {/'
} >"$docs/sets.zpr"
start_program
# A tile split chosen in the single dialog and kept on Cancel plays no part in the parameter-file one.
open_dialog
xdotool key --clearmodifiers alt+n
wait_for has_probe '^rendertiles	1$' || fail "Alt+N did not check Split into tiles"
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name \"$dialog_title\"" || fail "Escape kept the render dialog open"
xdotool key --clearmodifiers Escape  # the fractal window's focus, not a menu
wait_for has_probe '^renderadd	' || fail "the render list shows no Add button"
read -r bx by bw bh <<<"$(value renderadd)"
xdotool mousemove --sync $((bx + bw - 4)) $((by + bh / 2)) click 1
wait_for has_probe '^menucommand\.RenderList\.AddParameterFile	' || fail "the Add button's arrow opened no Add menu: $(value menu)"
read -r ix iy iw ih <<<"$(value 'menucommand.RenderList.AddParameterFile')"
xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
files=$(find_window '^Render Parameter File$') || fail "Add Parameter File opened no file dialog"
xdotool windowactivate --sync "$files" type --delay 5 "$docs/sets.zpr"
xdotool key --clearmodifiers Return
sets_dialog=$(find_window '^Render Parameter File to Disk$') || fail "the file opened no render dialog"
wait_for has_probe '^rendertileboxes	0$' || fail "the parameter-file dialog shows the tile boxes of the single dialog"
# Under All the sets' list is in the button face colour, as nobody ticks its rows (shot "sets").
wait_for has_probe '^rendersets	' || fail "the probe does not see the list of parameter sets"
settle --save "$output/sets.png" >/dev/null || fail "the screen did not hold still for the shot sets"
read -r lx ly lw lh <<<"$(value rendersets)"
read -r button base <<<"$(awk -F'\t' '$1 == "rendersets" { print $3 }' "$probe")"
/usr/bin/python3 - "$output/sets.png" "$lx" "$ly" "$lw" "$lh" "$button" "$base" <<'PY' || fail "the list of parameter sets is not in the button face colour"
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, sys.argv[2:6])
button, base = (tuple(int(name[i:i + 2], 16) for i in (1, 3, 5)) for name in sys.argv[6:8])
# Below the three rows, inside the frame.
seen = shot.getpixel((x + w // 2, y + h - 4))
sys.exit(0 if seen == button and seen != base else f"{seen} is not the button face {button} (window {base})")
PY
# Each set brings its own frames: the frame boxes show numbers only for a custom range ("frames-entire",
# "frames-custom"). The range box is chosen with a click and stepped with the arrow keys.
wait_for has_probe '^renderrange	' || fail "the parameter-file dialog shows no frame range"
read -r fx fy fw fh <<<"$(value renderrange | cut -f1)"
xdotool mousemove --sync $((fx + fw / 2)) $((fy + fh / 2)) click 1
wait_for has_probe '^popupwidget	' || fail "a click on the frame range opened no list"
xdotool key --clearmodifiers Escape
wait_for sh -c "! grep -q '^popupwidget	' '$probe'" || fail "Escape did not close the frame range's list"
frames_after() {  # KEY RANGE FRAMES WHAT: the range chosen with KEY and what the boxes then show
  [ -z "$1" ] || xdotool key --clearmodifiers "$1"
  wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"renderrange\" { print \$3 }' '$probe')\" = '$2' ]" ||
    fail "$4: the frame range is not choice $2"
  wait_for has_probe "^renderframes	$3\$" || fail "$4: the frame boxes show '$(value renderframes)', not '$3'"
}
frames_after Home 0 '\|\|0' "Single frame"
frames_after Down 1 '\|\|0' "Entire animation"
shot frames-entire
frames_after Down 2 '[0-9]+\|[0-9]+\|1' "Custom frame range"
shot frames-custom
frames_after Up 1 '\|\|0' "back to Entire animation"
read -r ox oy ow oh <<<"$(value renderok)"
xdotool mousemove --sync $((ox + ow / 2)) $((oy + oh / 2)) click 1
wait_for sh -c "! xdotool search --onlyvisible --name '^Render Parameter File to Disk\$'" || fail "OK kept the render dialog open"
wait_for has_probe '^renderrow\.[0-9]	sets\.zpr\|Calculating 2 of 3 ' || fail "the list does not say which set the job renders: $(grep '^renderrow' "$probe" | tr "\n" " ")"
wait_for has_probe '^renderstatus	Calculating 2 of 3 ' || fail "the status does not say which set the job renders"
shot part
for image in "Quick One" "Slow Two" "Quick Three"; do
  wait_for test -f "$WORKDIR/out/sets/$image.png" || fail "the job wrote no '$image.png'"
done
stop_program
echo "$script: passed"
