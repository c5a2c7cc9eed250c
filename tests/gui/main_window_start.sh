#!/usr/bin/env bash
# The main window of Zv5 (the fractal window host, with its probe) as a user starts and arranges it, on
# a private Xvfb display with openbox. Screenshots go to OUTPUT_DIR.
#   commandline  "t1.zfr /x missing.zfr t2.zfr": both documents open, the missing one is reported in one
#                error box, "/x" (a switch, and no file) is skipped
#   scale2       at scale 2 on a 1600 x 1000 screen, with a fractal window that calculates (its status
#                panels at their widest), the main window is maximized and lies on the screen with the
#                whole dock bar
#   floating     a tool window floated out of the dock comes back at the next start above the main
#                window, stays above it when the main window is clicked, and Shift+F4 hides it and shows
#                it again in its place; moved by the window manager partly off the screen and closed, it
#                comes back on the screen where the program takes it to be
#   timeline     the Timeline floated out of the dock, hidden and shown again with F12 and restored at
#                later starts, is where the program takes it to be, and comes back there each start
#                (the X11 platform at times reports a window it frames at the screen's top left corner)
#   wallpaper    a centred wallpaper is centred in the document area at start and after the area grows
#                (the animation bar rolled up); the animation bar's disabled buttons each show a glyph
#   animate      the gradient window's caption names the fractal and its layer, and says " (Animating)"
#                once F3 switches animate mode on, which also unrolls the rolled-up animation bar
#   render       the render dialog of an animation, given a long destination name, stays on the screen
#                and its groups need no scroll bar
#   renderplace  the render dialog, opened for a still, for a taller animation and for the still again
#                (a new start each time), is stored where the screen showed it and opens there again:
#                never shifted by its frame towards the screen's top left corner; opened six times in
#                one session, it opens where it closed and the program takes its frame to be where the
#                screen shows it each time
#   eyedrop      a click into the lower of two cascaded fractal windows picks a colour from it while a
#                pick runs, and leaves the upper window the active and the top one
#   scroll       a window larger than the document area is fitted to the whole area less 40 pixels and
#                brings no scroll bar; dragged partly out to the right it brings the horizontal one; a copy
#                (Ctrl+D) opened then is fitted as the first was; a click into the bar scrolls the window's
#                right edge into the area; the tiled wallpaper stays put behind it; Tile Vertical then
#                fills the whole area with it and the bar goes; dragged out again and scrolled, Cascade brings it
#                back to the area's corner without bars; maximized, it fills the area without scroll bars
#
#   tests/gui/main_window_start.sh OUTPUT_DIR MODE PROGRAM ZVDRIVER
set -euo pipefail
output="$1" mode="$2" program="$3" driver="$4"
here=$(cd "$(dirname "$0")" && pwd)
script="main_window_start.sh ($mode)"
case "$mode" in
  scale2) SESSION_WIDTH=1600 SESSION_HEIGHT=1000 ;;
  render) SESSION_WIDTH=1280 SESSION_HEIGHT=800 ;;
  renderplace) SESSION_WIDTH=1024 SESSION_HEIGHT=768 ;;
esac
. "$here/fractal_session.sh"
width="${SESSION_WIDTH:-1280}" height="${SESSION_HEIGHT:-900}"

program_pid="" window=""
# start [SCALE] [ARGUMENTS...]: the program, once its main window shows.
start() {
  local scale="$1"
  shift
  rm -f "$probe"
  QT_SCALE_FACTOR="$scale" ZV_PROBE_FILE="$probe" "$program" "$@" >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
  wait_for test -s "$probe" || fail "the probe is not written"
}
# Closes the program as a user does and waits for it to end (its layout is then stored).
stop() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  wait_for sh -c "! kill -0 $program_pid" || fail "the program did not end at Alt+F4"
}
geometry() {  # WINDOW: x y width height of its contents on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# An animation of 50 frames, entry Whole, whose render dialog has the Animation group.
animation_set() {  # FILE TITLE
  cat >"$1" <<PAR
Whole {
fractal:
  title="$2" width=160 height=120 layers=1 frames=50 fps=10
layer:
  caption="Background" opacity=100
mapping:
  center="-0.6/0@#0LL-0.1/0.4@#1920" magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=64 percheck=0
}
PAR
}
# The Options menu's Animation Bar item, by its mnemonics.
toggle_animation_bar() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+o
  wait_for sh -c "grep -q '^menu	&Toolbar' '$probe'" || fail "Alt+O opened no Options menu ($(value menu))"
  xdotool key a
}

case "$mode" in
commandline)
  for title in One Two; do
    whole_set "$docs/$title.zpr" "$title" 160 120 64
    "$driver" zfr-write "$docs/$title.zpr" Whole 160 120 "$docs/$title.zfr" --formulas "$docs" >/dev/null
  done
  # Two.zfr named relative to the folder the program starts in.
  cd "$docs"
  start 1 "$docs/One.zfr" /x "$docs/missing.zfr" Two.zfr
  cd - >/dev/null
  wait_value documents "One|Two" "the documents on both sides of a switch and a missing file did not open"
  wait_for sh -c "grep -q '^messagebox	' '$probe'" || fail "the missing document was not reported"
  [ "$(value messagebox)" = "Error" ] || fail "the report is no error box: $(value messagebox)"
  grep -q "^messagebox	Error	Could not open '$docs/missing.zfr'\.\$" "$probe" ||
    fail "the error box does not name the missing document: $(grep '^messagebox' "$probe")"
  settled_shot command-line
  xdotool key --clearmodifiers Return
  wait_for sh -c "! grep -q \"^messagebox	Error	Could not open '$docs/missing.zfr'\" '$probe'" ||
    fail "Return kept the error box"
  # Every report was posted at start: another one would show by now.
  probe_turns 3
  ! grep -q '^messagebox	' "$probe" || fail "a second box came: $(grep '^messagebox' "$probe")"
  [ "$(value documents)" = "One|Two" ] || fail "the documents changed: $(value documents)"
  # The document named relative to the start's folder is kept in the recent files by its whole path:
  # started from another folder, the program opens it from the File menu.
  stop
  "$driver" config-set General StartupAction 0 >/dev/null
  start 1
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+f
  wait_for sh -c "grep -q '^menu	&New' '$probe'" || fail "Alt+F opened no File menu ($(value menu))"
  xdotool key 1
  wait_value documents "Two" "the recent document did not open from another folder ($(grep '^messagebox' "$probe"))"
  ;;
scale2)
  # Deep inside the set every pixel runs to its limit: the window calculates, with its widest status
  # panels, for the whole test.
  cat >"$docs/doc.zpr" <<PAR
Whole {
fractal:
  title="Slow" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.2/0 magn=4
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=2000000 percheck=0
}
PAR
  open_default_set_at_start
  start 2
  wait_for sh -c "grep -q '^status0	 Calculating... (' '$probe'" || fail "the window of the start-up action does not calculate"
  wait_for sh -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ" ||
    fail "the main window is not maximized: $(geometry "$window")"
  # The window calculates for the whole test, so its picture and status panels never hold still: the
  # shot is taken once the status shows the time remaining too, the panels at their widest.
  wait_for sh -c "grep -q '^status[0-5]	 Remaining: ' '$probe'" ||
    fail "the calculating window's status shows no time remaining ($(grep '^status' "$probe" | tr '\n' '|'))"
  shot scale2
  read -r x y w h < <(geometry "$window")
  read -r fl fr ft fb < <(xprop -id "$window" _NET_FRAME_EXTENTS | awk -F' = ' '{ gsub(",", ""); print $2 }')
  [ $((x - fl)) -ge 0 ] && [ $((y - ft)) -ge 0 ] && [ $((x + w + fr)) -le "$width" ] && [ $((y + h + fb)) -le "$height" ] ||
    fail "the main window at $x $y ${w}x$h (frame $fl $fr $ft $fb) leaves the ${width}x$height screen"
  # The dock bar's panels end at the screen's right edge (the probe counts the program's own pixels).
  read -r px _ pw _ _ <<<"$(value tool.TLayerToolForm)"
  [ $(((px + pw) * 2)) -le "$width" ] || fail "the dock bar's panels end at $(((px + pw) * 2)), past the screen"
  ;;
floating)
  open_default_set_at_start
  start 1
  wait_value status0 " Completed" "the window of the start-up action did not complete"
  # Fractal Mode's caption dragged out of the dock bar floats it.
  read -r x y _ _ _ <<<"$(value tool.TModeToolForm)"
  xdotool mousemove --sync $((x + 60)) $((y + 8)) mousedown 1
  for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $((x + 60 - step * 60)) $((y + 8 - step * 40)); done
  xdotool mouseup 1
  wait_for sh -c "grep -q '^floating.TModeToolForm	.* 1\$' '$probe'" || fail "the drag did not float Fractal Mode"
  placed=$(value floating.TModeToolForm)
  stop

  start 1
  wait_value status0 " Completed" "the window of the start-up action did not complete at the second start"
  wait_value floating.TModeToolForm "$placed" "Fractal Mode did not come back floating where it was"
  tool=$(find_window '^Fractal Mode') || fail "the floating Fractal Mode window does not show"
  above() {  # whether the tool window is stacked above the main window
    xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk -v main="$(printf '0x%x' "$window")" \
      -v tool="$(printf '0x%x' "$tool")" '{ for (i = 5; i <= NF; i++) { if ($i == main) m = i; if ($i == tool) t = i } }
      END { exit !(m && t && t > m) }'
  }
  wait_for above || fail "the restored Fractal Mode window lies below the main window"
  settled_shot restored
  # A click into the main window's document area leaves the tool window above it.
  read -r ax ay aw ah <<<"$(value clientarea)"
  xdotool mousemove --sync $((ax + aw - 20)) $((ay + ah - 20)) click 1
  probe_turns 2
  above || fail "a click into the main window covered the Fractal Mode window"
  # Shift+F4: shown, so it hides; again, it shows in its place.
  xdotool key --clearmodifiers shift+F4
  wait_value floating.TModeToolForm "${placed% 1} 0" "Shift+F4 did not hide the Fractal Mode window"
  xdotool key --clearmodifiers shift+F4
  wait_value floating.TModeToolForm "$placed" "Shift+F4 did not show the Fractal Mode window in its place"
  tool=$(find_window '^Fractal Mode') || fail "the Fractal Mode window does not show again"
  wait_for above || fail "the Fractal Mode window came back below the main window"
  settled_shot shown-again
  # Moved by the window manager (as with Alt and a drag) partly below the screen, closed with its
  # caption's close button and shown again, it comes back on the screen where the program knows it to
  # be: a caption drag and the layout stored at exit start from there, not from the top left corner.
  # Placed anew while hidden, the window used to lose its place at about every other show: five rounds.
  read -r _ _ tw th _ <<<"$placed"
  for left in 300 340 380 420 460; do
    xdotool windowmove --sync "$tool" "$left" $((height - th / 2))
    wait_value floating.TModeToolForm "$left $((height - th / 2)) $tw $th 1" "the window manager's move did not reach the program"
    xdotool mousemove --sync $((left + tw - 10)) $((height - th / 2 + 9)) click 1
    wait_for sh -c "grep -q '^floating.TModeToolForm	.* 0\$' '$probe'" || fail "the caption's close button did not hide the window"
    xdotool key --clearmodifiers shift+F4
    wait_for sh -c "grep -q '^floating.TModeToolForm	.* 1\$' '$probe'" || fail "Shift+F4 did not show the window again"
    tool=$(find_window '^Fractal Mode') || fail "the Fractal Mode window does not show"
    settled_shot back-on-screen
    read -r qx qy _ _ _ <<<"$(value floating.TModeToolForm)"
    read -r sx sy _ _ < <(geometry "$tool")
    [ "$qx $qy" = "$sx $sy" ] || fail "the program takes the window at $qx $qy to be where the screen shows it at $sx $sy"
    [ $((sy + th)) -le "$height" ] || fail "the window at $sx $sy came back partly below the screen"
  done
  ;;
timeline)
  open_default_set_at_start
  start 1
  wait_value status0 " Completed" "the window of the start-up action did not complete"
  # Once the floating Timeline has shown and painted, the program takes it to be where the screen
  # shows it.
  agrees() {  # WHAT
    local tool qx qy sx sy
    tool=$(find_window '^Timeline') || fail "$1: the floating Timeline does not show"
    settle "$tool" >/dev/null || fail "$1: the Timeline did not paint"
    for _ in $(polls); do
      read -r qx qy _ _ _ <<<"$(value floating.TTimelineToolForm)"
      read -r sx sy _ _ < <(geometry "$tool")
      [ "$qx $qy" = "$sx $sy" ] && return 0
      sleep 0.1
    done
    fail "$1: the program takes the Timeline at $qx $qy to be where the screen shows it at $sx $sy"
  }
  # The Timeline's caption dragged out of the dock bar floats it.
  read -r x y _ _ _ <<<"$(value tool.TTimelineToolForm)"
  xdotool mousemove --sync $((x + 60)) $((y + 8)) mousedown 1
  for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $((x + 60 - step * 60)) $((y + 8 - step * 40)); done
  xdotool mouseup 1
  wait_for sh -c "grep -q '^floating.TTimelineToolForm	.* 1\$' '$probe'" || fail "the drag did not float the Timeline"
  agrees "floated"
  placed=$(value floating.TTimelineToolForm)
  # F12 hides the tool windows and shows them again, each time a new framing.
  for round in 1 2 3; do
    xdotool windowactivate --sync "$window" key --clearmodifiers F12
    wait_value floating.TTimelineToolForm "${placed% 1} 0" "F12 did not hide the Timeline (round $round)"
    xdotool key --clearmodifiers F12
    wait_value floating.TTimelineToolForm "$placed" "F12 did not show the Timeline in its place (round $round)"
    agrees "shown again by F12 (round $round)"
  done
  stop
  # Each start restores it where it was, and the program takes it to be there.
  for round in 1 2 3; do
    start 1
    wait_value floating.TTimelineToolForm "$placed" "the Timeline did not come back floating where it was (start $round)"
    agrees "restored (start $round)"
    settled_shot "timeline-start$round"
    stop
  done
  ;;
wallpaper)
  # A picture of one colour that nothing else shows.
  /usr/bin/python3 -c 'import sys; from PIL import Image; Image.new("RGB", (90, 60), (255, 0, 255)).save(sys.argv[1])' \
    "$WORKDIR/paper.png"
  "$driver" config-set General WallpaperFile "$WORKDIR/paper.png" >/dev/null
  "$driver" config-set General WallpaperMode 2 >/dev/null
  "$driver" config-set General StartupAction 0 >/dev/null
  start 1
  wait_value animationbar shown "the animation bar does not show"
  # Where the picture's centre lies from the document area's centre, in a settled shot.
  centred() {  # SHOT
    settled_shot "$1"
    /usr/bin/python3 - "$output/$1.png" $(value clientarea) <<'PY'
import sys
import numpy
from PIL import Image
pixels = numpy.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=int)
x, y, w, h = map(int, sys.argv[2:6])
rows, columns = numpy.nonzero((pixels[:, :, 0] == 255) & (pixels[:, :, 1] == 0) & (pixels[:, :, 2] == 255))
if len(rows) == 0:
    sys.exit("no wallpaper shows")
if (columns.max() - columns.min() + 1, rows.max() - rows.min() + 1) != (90, 60):
    sys.exit(f"the wallpaper shows {columns.max() - columns.min() + 1} x {rows.max() - rows.min() + 1}")
dx = (columns.min() + columns.max() + 1) / 2 - (x + w / 2)
dy = (rows.min() + rows.max() + 1) / 2 - (y + h / 2)
if abs(dx) > 1 or abs(dy) > 1:
    sys.exit(f"the wallpaper's centre is {dx:+g}, {dy:+g} from the centre of the area {x} {y} {w} {h}")
PY
  }
  result=$(centred start 2>&1) || fail "at start: $result"
  # No document window: each button of the animation bar is disabled and shows its glyph greyed.
  for button in AnimateButton PreviousKeyButton PlayButton NextKeyButton TimeSettingsButton TimelineButton; do
    read -r bx by bw bh enabled <<<"$(value "animbutton.$button")"
    [ "$enabled" = 0 ] || fail "$button is enabled without a document"
    /usr/bin/python3 - "$output/start.png" "$bx" "$by" "$bw" "$bh" <<'PY' || fail "the disabled $button draws nothing"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, sys.argv[2:6])
face = image.getpixel((x + 1, y + 1))
drawn = sum(image.getpixel((i, j)) != face for i in range(x + 3, x + w - 3) for j in range(y + 3, y + h - 3))
sys.exit(0 if drawn >= 12 else 1)
PY
  done
  # The area grows by the rolled-up animation bar: the picture moves to its new centre.
  area=$(value clientarea)
  toggle_animation_bar
  wait_value animationbar rolled "Options > Animation Bar did not roll the animation bar up"
  wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"clientarea\" { print \$2 }' '$probe')\" != '$area' ]" ||
    fail "the document area did not grow"
  result=$(centred grown 2>&1) || fail "after the area grew: $result"
  ;;
animate)
  open_default_set_at_start
  start 1
  wait_value status0 " Completed" "the window of the start-up action did not complete"
  toggle_animation_bar
  wait_value animationbar rolled "Options > Animation Bar did not roll the animation bar up"
  xdotool windowactivate --sync "$window" key --clearmodifiers F4
  wait_value documents "Fractal1|Gradient - Fractal1, Background" "F4 showed no gradient window named after its fractal and layer"
  # Back to the fractal window through the Window menu's list, then F3.
  xdotool key --clearmodifiers alt+w
  wait_for sh -c "grep -q '^menu	&Cascade' '$probe'" || fail "Alt+W opened no Window menu"
  xdotool key 1
  wait_value title Fractal1 "the Window menu did not activate the fractal window"
  xdotool key --clearmodifiers F3
  wait_value documents "Fractal1 (Animating)|Gradient - Fractal1, Background (Animating)" \
    "the gradient window's caption does not say it animates"
  wait_value animationbar shown "Animate did not unroll the animation bar"
  settled_shot animating
  ;;
render)
  # An animation of 50 frames: the dialog shows its Animation group with the frames' file names.
  animation_set "$docs/doc.zpr" "Whole Set"
  open_default_set_at_start
  start 1
  wait_value status0 " Completed" "the window of the start-up action did not complete"
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
  wait_keyboard "^Render 'Fractal1' to Disk\$" DestinationFileInput "Ctrl+R showed no render dialog ready for typing"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$WORKDIR/out/A longer name for every frame of this animation"
  wait_for sh -c "grep -q '^renderframes	' '$probe'" || fail "the probe does not see the frames"
  settled_shot render
  read -r x y w h <<<"$(value renderdialog)"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] && [ $((y + h)) -le "$height" ] ||
    fail "the render dialog at $x $y ${w}x$h leaves the ${width}x$height screen"
  [ "$(value renderscrolls)" = 0 ] || fail "the long name makes the render dialog's groups scroll"
  ;;
renderplace)
  # A still and an animation of 50 frames, whose dialog has the Animation group too.
  whole_set "$docs/still.zpr" "Still" 160 120 64
  animation_set "$docs/anim.zpr" Anim
  for title in still anim; do
    "$driver" zfr-write "$docs/$title.zpr" Whole 160 120 "$docs/$title.zfr" --formulas "$docs" >/dev/null
  done
  "$driver" config-set General StartupAction 0 >/dev/null
  previous=""
  for opening in still anim still; do
    start 1 "$docs/$opening.zfr"
    wait_value status0 " Completed" "the $opening document did not complete"
    xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
    # The dialog is named after the document, whose title is its file's name.
    title="$opening"
    wait_keyboard "^Render '$title' to Disk\$" DestinationFileInput "Ctrl+R showed no render dialog for the $opening document"
    dialog=$(find_window "^Render '$title' to Disk\$") || fail "the render dialog does not show"
    settle "$dialog" >/dev/null || fail "the render dialog did not paint"
    read -r dx dy _ _ < <(geometry "$dialog")
    read -r fl _ ft _ < <(xprop -id "$dialog" _NET_FRAME_EXTENTS | awk -F' = ' '{ gsub(",", ""); print $2 }')
    [ $((dx - fl)) -ge 0 ] && [ $((dy - ft)) -ge 0 ] || fail "the render dialog's frame leaves the screen at $((dx - fl)) $((dy - ft))"
    # The dialog opens where it closed last; only the taller one may have to move to fit the screen.
    [ "$opening" = still ] && [ -n "$previous" ] && [ "$previous" != "$dx $dy" ] &&
      fail "the dialog of the still opened at $dx $dy, not where it closed last at $previous"
    settled_shot "render-$opening"
    xdotool key --clearmodifiers Escape
    wait_for sh -c "! grep -q '^renderdialog' '$probe'" || fail "Escape did not close the render dialog"
    stop
    left=$("$driver" store-dump 'Forms\RenderForm' | awk -F= '$1 == "Left" { print $2 }')
    top=$("$driver" store-dump 'Forms\RenderForm' | awk -F= '$1 == "Top" { print $2 }')
    [ "$left $top" = "$dx $dy" ] || fail "the render dialog shown at $dx $dy was stored at $left $top"
    previous="$dx $dy"
  done
  # Opened again and again in one session, the dialog opens where it closed, and the program takes its
  # frame to be where the screen shows it each time.
  start 1 "$docs/anim.zfr"
  wait_value status0 " Completed" "the anim document did not complete"
  previous=""
  for opening in 1 2 3 4 5 6; do
    xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+r
    wait_keyboard "^Render 'anim' to Disk\$" DestinationFileInput "Ctrl+R showed no render dialog (opening $opening)"
    dialog=$(find_window "^Render 'anim' to Disk\$") || fail "the render dialog does not show"
    settle "$dialog" >/dev/null || fail "the render dialog did not paint"
    read -r fl _ ft _ < <(xprop -id "$dialog" _NET_FRAME_EXTENTS | awk -F' = ' '{ gsub(",", ""); print $2 }')
    for _ in $(polls); do
      read -r dx dy _ _ < <(geometry "$dialog")
      read -r px py _ _ <<<"$(value renderdialog)"
      [ "$px $py" = "$((dx - fl)) $((dy - ft))" ] && break
      sleep 0.1
    done
    [ "$px $py" = "$((dx - fl)) $((dy - ft))" ] ||
      fail "the program takes the render dialog's frame at $px $py to be where the screen shows it at $((dx - fl)) $((dy - ft)) (opening $opening)"
    [ -n "$previous" ] && [ "$previous" != "$dx $dy" ] &&
      fail "the render dialog opened at $dx $dy, not where it closed last at $previous (opening $opening)"
    previous="$dx $dy"
    xdotool key --clearmodifiers Escape
    wait_for sh -c "! grep -q '^renderdialog' '$probe'" || fail "Escape did not close the render dialog"
  done
  stop
  ;;
eyedrop)
  for title in One Two; do
    whole_set "$docs/$title.zpr" "$title" 320 240 64
    "$driver" zfr-write "$docs/$title.zpr" Whole 320 240 "$docs/$title.zfr" --formulas "$docs" >/dev/null
  done
  # A colour pick runs from the start, as a control starts one.
  ZV_EYEDROP=color start 1 "$docs/One.zfr" "$docs/Two.zfr"
  wait_value documents "One|Two" "the two documents did not open"
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+w
  wait_for sh -c "grep -q '^menu	&Cascade' '$probe'" || fail "Alt+W opened no Window menu"
  xdotool key c
  wait_value stacking "One|Two" "Cascade did not put Two over One"
  wait_value title Two "Two is not the active window"
  wait_value status0 " Completed" "Two did not complete"
  # One's display shows left of Two's frame: a strip as wide as the cascade's step.
  read -r ax _ _ _ <<<"$(value clientarea)"
  read -r dx dy _ _ <<<"$(value display)"
  [ $((dx - ax)) -ge 12 ] || fail "no part of One's display shows left of Two (area $ax, Two's display $dx)"
  xdotool mousemove --sync $(((ax + dx) / 2)) $((dy + 40)) click 1
  wait_for sh -c "grep -q '^eyedrop	.* color 2 ' '$probe'" || fail "the click into One picked no colour ($(value eyedrop))"
  settled_shot picked
  probe_turns 2
  [ "$(value title)" = Two ] || fail "the click into One made it the active window ($(value title))"
  [ "$(value stacking)" = "One|Two" ] || fail "the click into One raised it ($(value stacking))"
  ;;
scroll)
  # A tile whose every pixel tells where in the tile it lies.
  /usr/bin/python3 -c 'import sys; from PIL import Image; Image.frombytes("RGB", (40, 30), bytes(
    c for y in range(30) for x in range(40) for c in (x * 6, y * 8, 200))).save(sys.argv[1])' "$WORKDIR/tile.png"
  "$driver" config-set General WallpaperFile "$WORKDIR/tile.png" >/dev/null
  "$driver" config-set General WallpaperMode 1 >/dev/null
  "$driver" config-set General StartupAction 0 >/dev/null
  whole_set "$docs/large.zpr" large 1400 1100 32
  "$driver" zfr-write "$docs/large.zpr" Whole 1400 1100 "$docs/large.zfr" --formulas "$docs" >/dev/null
  start 1 "$docs/large.zfr"
  wait_value status0 " Completed" "the large window did not complete"
  bar() { value "clientbar.$1" | cut -d' ' -f"$2"; }  # h|v FIELD: 1 shown, 2 value, 3 maximum, 4-7 place
  # Every pixel of the area that no window covers is the tile's, counted from the area's top-left corner.
  wallpaper_shows() {  # SHOT
    settled_shot "$1"
    /usr/bin/python3 - "$output/$1.png" "$WORKDIR/tile.png" $(value clientarea) $(value docwindow.large) <<'PY'
import sys
import numpy
from PIL import Image
shot = numpy.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=int)
tile = numpy.asarray(Image.open(sys.argv[2]).convert("RGB"), dtype=int)
ax, ay, aw, ah, wx, wy, ww, wh = map(int, sys.argv[3:11])
ys, xs = numpy.mgrid[0:ah, 0:aw]
expected = tile[ys % 30, xs % 40]
free = ~((xs + ax >= wx) & (xs + ax < wx + ww) & (ys + ay >= wy) & (ys + ay < wy + wh))
if free.sum() < 1000:
    sys.exit(f"only {free.sum()} pixels of the area show")
wrong = (shot[ay:ay + ah, ax:ax + aw] != expected).any(axis=2) & free
if wrong.any():
    y, x = numpy.argwhere(wrong)[0]
    sys.exit(f"{wrong.sum()} pixels of the wallpaper are wrong, the first at {x} {y} of the area")
PY
  }
  places() {  # the area's place and the large window's, on the screen
    read -r ax ay aw ah <<<"$(value clientarea)"
    read -r wx wy ww wh _ <<<"$(value docwindow.large)"
  }
  window_menu() {  # KEY: the Window menu's item
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+w
    wait_for sh -c "grep -q '^menu	&Cascade' '$probe'" || fail "Alt+W opened no Window menu ($(value menu))"
    xdotool key "$1"
  }
  # The large window's caption dragged by DX DY in six steps.
  drag_caption() {  # DX DY
    local step
    xdotool mousemove --sync $((wx + ww / 2)) $((wy + 8)) mousedown 1
    for step in 1 2 3 4 5 6; do xdotool mousemove --sync $((wx + ww / 2 + step * $1 / 6)) $((wy + 8 + step * $2 / 6)); done
    xdotool mouseup 1
  }
  # A click into the horizontal bar's trough, right of its handle, scrolls to the right end.
  scroll_to_right_end() {
    read -r bx by bw bh <<<"$(bar h 4-7 | tr '\n' ' ')"
    xdotool mousemove --sync $((bx + bw - bh - 4)) $((by + bh / 2)) click 1
    wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"clientbar.h\" { split(\$2, f, \" \"); print (f[2] == f[3] && f[3] > 0) }' '$probe')\" = 1 ]" ||
      fail "the click did not scroll to the end ($(value clientbar.h))"
  }
  read -r rw rh <<<"$(value clientroom)"
  places
  [ "$(bar h 1)$(bar v 1)" = 00 ] || fail "a window within the area brings scroll bars: $(bar h 1) $(bar v 1)"
  [ "$aw $ah" = "$rw $rh" ] || fail "the area is $aw x $ah, its room $rw x $rh"
  [ "$ww $wh" = "$((rw - 40)) $((rh - 40))" ] ||
    fail "the large window is $ww x $wh, not the area's $rw x $rh less 40 each way"
  result=$(wallpaper_shows fitted 2>&1) || fail "the fitted window: $result"
  # Its caption dragged 300 pixels to the right puts a part of it outside the area.
  drag_caption 300 0
  wait_for sh -c "grep -q '^clientbar.h	1 ' '$probe'" ||
    fail "a window partly outside the area brings no horizontal scroll bar ($(value docwindow.large))"
  probe_turns 2
  places
  [ $((wx + ww)) -gt $((ax + aw)) ] || fail "the window at $wx $wy ${ww}x$wh lies within the area $ax $ay ${aw}x$ah"
  [ "$(bar v 1)" = 0 ] || fail "a window outside only to the right brings a vertical scroll bar"
  result=$(wallpaper_shows outside 2>&1) || fail "the window partly outside: $result"
  # A copy (Ctrl+D) opened while the scroll bar shows is still fitted to the whole area, as the bar goes
  # once every window lies within it.
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+d
  wait_value title "Copy of large" "Ctrl+D opened no copy"
  wait_value status0 " Completed" "the copy did not complete"
  read -r _ _ cw ch _ <<<"$(value "docwindow.Copy of large")"
  [ "$cw $ch" = "$((rw - 40)) $((rh - 40))" ] ||
    fail "the copy is $cw x $ch, not the area's $rw x $rh less 40 each way"
  xdotool key --clearmodifiers ctrl+F4
  wait_value documents large "Ctrl+F4 did not close the copy"
  wait_value title large "the large window is not the active one again"
  # A click into the bar's trough, right of its handle, scrolls the window's right edge into the area.
  scroll_to_right_end
  probe_turns 2
  places
  [ $((wx + ww)) = $((ax + aw)) ] || fail "scrolled to the end, the window ends at $((wx + ww)), the area at $((ax + aw))"
  result=$(wallpaper_shows scrolled 2>&1) || fail "after the scroll: $result"
  # Tile Vertical while the area is scrolled: the one window fills the whole area, and the bar goes.
  window_menu v
  wait_for sh -c "grep -q '^clientbar.h	0 ' '$probe'" ||
    fail "the tiled window leaves the horizontal scroll bar ($(value docwindow.large))"
  probe_turns 2
  places
  [ "$(bar v 1)" = 0 ] || fail "the tiled window brings a vertical scroll bar"
  [ "$wx $wy $ww $wh" = "$ax $ay $aw $ah" ] || fail "tiled, the window lies at $wx $wy ${ww}x$wh, the area at $ax $ay ${aw}x$ah"
  settled_shot tiled
  # Dragged out to the right and down and scrolled to the right end, then Cascade: the window goes to
  # the area's top-left corner, the bars go.
  drag_caption 300 180
  wait_for sh -c "grep -q '^clientbar.h	1 ' '$probe' && grep -q '^clientbar.v	1 ' '$probe'" ||
    fail "a window out to the right and below brings not both scroll bars ($(value docwindow.large))"
  scroll_to_right_end
  window_menu c
  wait_for sh -c "grep -q '^clientbar.h	0 ' '$probe' && grep -q '^clientbar.v	0 ' '$probe'" ||
    fail "the cascaded window leaves scroll bars ($(value docwindow.large))"
  probe_turns 2
  places
  [ "$wx $wy" = "$ax $ay" ] || fail "cascaded, the window lies at $wx $wy, the area at $ax $ay"
  settled_shot cascaded
  # Maximized with a double click on its caption, it fills the area and no scroll bar shows.
  xdotool mousemove --sync $((wx + ww / 2)) $((wy + 8)) click --repeat 2 1
  wait_for sh -c "grep -q '^docwindow.large	.* 1\$' '$probe'" || fail "the double click did not maximize the window"
  probe_turns 2
  [ "$(bar h 1)$(bar v 1)" = 00 ] || fail "the maximized window brings scroll bars: $(bar h 1) $(bar v 1)"
  places
  [ "$wx $wy $ww $wh" = "$ax $ay $aw $ah" ] || fail "maximized, the window lies at $wx $wy ${ww}x$wh, the area at $ax $ay ${aw}x$ah"
  settled_shot maximized
  ;;
*)
  fail "unknown mode"
  ;;
esac
echo "$script: passed"
