#!/usr/bin/env bash
# Colour cycling, playback and the animation tool windows of Zv5, on a private Xvfb display with
# openbox: Ctrl+] cycles the colours of the fractal window (the gradient's rotation changes and so do
# the pixels) until a key is pressed, a command's shortcut (F6) as any other key; a document whose
# layer's centre moves between two keys plays in the window (Ctrl+Space: every frame shows in turn,
# the picture changes) until a key is pressed, and Render to Disk writes it as an AVI whose frame
# count ffprobe reads; the Fractal Mode and Statistics tool windows are shot ("mode", "statistics").
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/animation.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=animation.sh
. "$here/fractal_session.sh"
session_tools ffprobe

# Five frames at 10 fps (480 time units a frame), played at the default preview rate of 10 a second, one
# frame a tick: the centre moves from its key at frame 1 to the one at frame 5.
cat >"$docs/move.zpr" <<PAR
Move {
fractal:
  title="Move" width=200 height=150 layers=1 frames=5 fps=10
layer:
  caption="Background" opacity=100
mapping:
  center="-0.6/0@#0LL-0.1/0.4@#1920" magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=64 percheck=0
}
PAR
"$driver" config-set Fractal DefaultFile "$docs/move.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Move >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null
"$driver" config-set Folder Export "$WORKDIR/out" >/dev/null

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the animated parameter set did not complete"
window=$(find_window '^Zarvex Orbita')
[ "$(value frame)" = 1 ] || fail "the window does not start at frame 1"
shot still
display_of still

# Ctrl+] cycles the colours forward: the rotation falls tick by tick and the picture changes.
start_rotation=$(value rotation)
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+bracketright
wait_value animation 2 "Ctrl+] did not start colour cycling"
# A single tick changes too few pixels to tell: wait until the colours have moved 20 steps of 400.
wait_for sh -c "awk -F'\t' -v start='$start_rotation' '\$1 == \"rotation\" { d = (\$2 - start) % 400; if (d < 0) d = -d; if (d > 200) d = 400 - d; found = d >= 20 } END { exit !found }' '$probe'" ||
  fail "the gradient's rotation does not move 20 steps from $start_rotation while cycling"
shot cycling
check differs cycling "$WORKDIR/still-display.png"
# A key press anywhere stops it; the picture then holds still while the probe is written anew.
xdotool key --clearmodifiers shift
wait_value animation 0 "a key did not stop colour cycling"
wait_value status0 " Completed" "the window did not complete after cycling"
stopped_rotation=$(value rotation)
shot cycling-stopped-1
display_of cycling-stopped-1
probe_turns 10
shot cycling-stopped-2
[ "$(value rotation)" = "$stopped_rotation" ] || fail "the rotation still changes after the key"
check same cycling-stopped-2 "$WORKDIR/cycling-stopped-1-display.png"
# A key that is a command's shortcut stops cycling too, and its command still runs: F6, Select mode.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+bracketright
wait_value animation 2 "Ctrl+] did not start colour cycling again"
xdotool key --clearmodifiers F6
wait_value mode 2 "F6 while cycling did not start Select mode"
wait_value animation 0 "F6 did not stop colour cycling"
xdotool key --clearmodifiers F5
wait_value mode 0 "F5 did not end Select mode"

# Ctrl+Space plays the animation: the frame advances and wraps to the start.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+space
wait_value animation 4 "Ctrl+Space did not start playback"
seen=" "
for _ in $(seq 600); do
  f=$(value frame) || true
  [ -n "$f" ] || continue
  case "$seen" in *" $f "*) ;; *) seen="$seen$f " ;; esac
  [ "$(echo "$seen" | wc -w)" -ge 5 ] && break
  sleep 0.05
done
[ "$(echo "$seen" | wc -w)" -ge 5 ] || fail "playback showed only the frames$seen"
xdotool key --clearmodifiers shift
wait_value animation 0 "a key did not stop playback"
frame=$(value frame)
wait_value status0 " Completed" "the window did not complete its frame after playback"
[ "$(value frame)" = "$frame" ] || fail "the frame still changes after the key"
[ "$frame" = 1 ] || { shot played; check differs played "$WORKDIR/still-display.png"; }

# Render to Disk writes the whole animation as an AVI; the window hands its keys to the job in animate
# mode (F3), outside it the values of the current frame.
xdotool windowactivate --sync "$window" key --clearmodifiers F3
wait_value title "Fractal1 (Animating)" "F3 did not turn animate mode on"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
wait_keyboard "^Render 'Fractal1' to Disk\$" DestinationFileInput "Ctrl+R showed no render dialog ready for typing"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$WORKDIR/out/movie.avi"
xdotool key --clearmodifiers Return
wait_working 'value renderstatus' grep -q 'Job finished\.' "$WORKDIR/out/movie.log" || fail "the AVI job did not finish"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$WORKDIR/out/movie.avi")
[ "$frames" = 5 ] || fail "the AVI holds $frames frames, not 5"

# The tool windows: Fractal Mode shows expanded; Statistics expands by the arrow at the right of its caption.
read -r tx ty tw th expanded <<<"$(value tool.TStatisticsToolForm)"
[ "$expanded" = 1 ] || { xdotool mousemove --sync $((tx + tw - 10)) $((ty + 11)) click 1; }
wait_for sh -c "awk -F'\t' '\$1 == \"tool.TStatisticsToolForm\" { print \$2 }' '$probe' | grep -q ' 1\$'" ||
  fail "the Statistics panel did not expand"
xdotool mousemove --sync 700 600
settled_shot tools
# The Iterations tab, second on the Statistics window's tab row, shows the histogram.
read -r tx ty tw th expanded <<<"$(value tool.TStatisticsToolForm)"
xdotool mousemove --sync $((tx + 112)) $((ty + 36)) click 1 mousemove --sync 700 600
settle --changed-from "$output/tools.png" --save "$output/iterations.png" >/dev/null ||
  fail "the click on the Iterations tab changed nothing on the screen"
/usr/bin/python3 - "$output" "$(value tool.TModeToolForm)" "$(value tool.TStatisticsToolForm)" <<'PY' ||
import sys
from PIL import Image
out, mode, statistics = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
for name, shot, (x, y, w, h, _) in (("mode", "tools", mode), ("statistics", "tools", statistics),
                                    ("histogram", "iterations", statistics)):
    x, y, w, h = map(int, (x, y, w, h))
    assert w > 100 and h > 60, (name, w, h)
    panel = Image.open(f"{out}/{shot}.png").convert("RGB").crop((x, y, x + w, y + h))
    # A window that painted shows more than its background.
    assert len(set(panel.getdata())) > 4, name
    panel.save(f"{out}/{name}.png")
PY
  fail "the tool windows are not painted"
