#!/usr/bin/env bash
# Starts Zv5 as a user does, on a private Xvfb display with a window manager (openbox) and private
# settings, and checks what a person sees:
#   layout  the dock bar's nine tool windows in their order with Render to Disk, Compiler Messages,
#           Statistics and Color Cycling collapsed (from the settings written at exit); rolling the dock
#           bar in with its grip is saved at exit and the next start shows it rolled in
#   dark    under a dark palette the windows are dark (PROGRAM is the host that sets the palette)
#   scale2  at scale factor 2 on a 1600 x 1000 screen the window lies wholly on the screen, at its first
#           start and in its normal size
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/main_window.sh OUTPUT_DIR layout|dark|scale2 PROGRAM ZVDRIVER
set -euo pipefail
output="$1" mode="$2" program="$3" driver="$4"
here=$(cd "$(dirname "$0")" && pwd)

width=1280 height=800 scale=1
[ "$mode" = scale2 ] && width=1600 height=1000 scale=2

. "$here/session.sh"
fail() {
  echo "main_window.sh ($mode): $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  exit 1
}
start_session "$width" "$height"
mkdir -p "$output"
# The main window alone: no example opens at start.
"$driver" config-set General StartupAction 0 >/dev/null

window="" program_pid=""
# Starts the program and waits until its window has painted; the screen is then in $WORKDIR/screen.png.
start() {
  QT_SCALE_FACTOR="$scale" "$program" >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(find_window '^Zarvex Orbita$') || fail "the main window did not appear"
  # Every start here is maximized (the first by default, the later ones as they were left): the
  # picture counts once the window manager has done so.
  wait_for sh -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT" ||
    fail "the main window was not maximized"
  settle --save "$WORKDIR/screen.png" || fail "the main window did not settle"
}
# Closes the window as a user does (Alt+F4 is File > Exit) and waits for the program to end.
stop() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  wait_for sh -c "! kill -0 $program_pid" || fail "the program did not end at Alt+F4"
  wait "$program_pid" || fail "the program ended with status $?"
  rm -f "$WORKDIR"/store-*
}
# A value of the settings the program left: each key is dumped once after each run, not once a value.
stored() {
  local dump
  dump="$WORKDIR/store-$(printf '%s' "$1" | md5sum | cut -c1-16)"
  [ -f "$dump" ] || "$driver" store-dump "$1" >"$dump" || fail "zvdriver store-dump '$1' failed"
  awk -F= -v name="$2" '$1 == name { print $2 }' "$dump"
}
geometry() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

case "$mode" in
layout)
  start
  cp "$WORKDIR/screen.png" "$output/first.png"
  stop
  classes=(TLayerToolForm TFractalToolForm TModeToolForm TTimelineToolForm TStatisticsToolForm TNetworkToolForm
           TRenderToolForm TMessagesToolForm TCyclingToolForm)
  shown=(1 1 1 1 0 1 0 0 0)
  for i in "${!classes[@]}"; do
    [ "$(stored Tools "${classes[$i]}\\Index")" = "$i" ] || fail "${classes[$i]} is not tool window $i"
    [ "$(stored Tools "${classes[$i]}\\Visible")" = "${shown[$i]}" ] || fail "${classes[$i]} is not expanded=${shown[$i]}"
  done
  [ "$(stored 'Forms\MainForm' Maximized)" = 1 ] || fail "the first start is not maximized"
  [ "$(stored 'Forms\MainForm' DockBarRolledUp)" = 0 ] || fail "the dock bar starts rolled in"

  # Roll the dock bar in with its grip at the top of its left edge, then end the program.
  start
  dock_width=$(stored Tools Width)
  read -r x y w h < <(geometry)
  # The grip lies under the menu bar, at the dock bar's left edge.
  grip_x=$((x + w - dock_width + 5))
  grip_y=$((y + 22 + 14))
  xdotool mousemove "$grip_x" "$grip_y" click 1
  settle --changed-from "$WORKDIR/screen.png" --save "$output/rolling.png" || fail "the grip's click changed nothing"
  stop
  [ "$(stored 'Forms\MainForm' DockBarRolledUp)" = 1 ] || fail "the rolled-in dock bar was not saved (grip at $grip_x $grip_y)"

  start
  cp "$WORKDIR/screen.png" "$output/rolled.png"
  stop
  [ "$(stored 'Forms\MainForm' DockBarRolledUp)" = 1 ] || fail "the dock bar did not stay rolled in"
  /usr/bin/python3 "$here/check_main_window.py" rolled "$output/first.png" "$output/rolled.png" || fail "the rolled-in dock bar does not show"
  ;;
dark)
  start
  cp "$WORKDIR/screen.png" "$output/dark.png"
  stop
  /usr/bin/python3 "$here/check_main_window.py" dark "$output/dark.png" || fail "the windows are not dark"
  ;;
scale2)
  start
  cp "$WORKDIR/screen.png" "$output/scale2.png"
  read -r x y w h < <(geometry)
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] && [ $((y + h)) -le "$height" ] ||
    fail "the window at $x $y $w x $h leaves the $width x $height screen"
  [ "$w" -ge $((width * 9 / 10)) ] || fail "the maximized window is only $w wide"
  # The frame too, title bar and close button included: the window manager's extents around it.
  read -r fl fr ft fb < <(xprop -id "$window" _NET_FRAME_EXTENTS | awk -F' = ' '{ gsub(",", ""); print $2 }')
  [ -n "$fb" ] || fail "the window has no frame extents"
  [ $((x - fl)) -ge 0 ] && [ $((y - ft)) -ge 0 ] && [ $((x + w + fr)) -le "$width" ] && [ $((y + h + fb)) -le "$height" ] ||
    fail "the frame around $x $y $w x $h (extents $fl $fr $ft $fb) leaves the $width x $height screen"
  /usr/bin/python3 "$here/check_main_window.py" title "$output/scale2.png" $((x - fl)) $((y - ft)) $((w + fl + fr)) "$ft" ||
    fail "the title bar does not show its buttons"
  stop
  # The normal size, in the program's own pixels, fits the screen as well.
  left=$(stored 'Forms\MainForm' Left) top=$(stored 'Forms\MainForm' Top)
  normal_w=$(stored 'Forms\MainForm' Width) normal_h=$(stored 'Forms\MainForm' Height)
  [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $(((left + normal_w) * scale)) -le "$width" ] &&
    [ $(((top + normal_h) * scale)) -le "$height" ] || fail "the normal place $left $top $normal_w x $normal_h leaves the screen"
  /usr/bin/python3 "$here/check_main_window.py" sharp "$output/scale2.png" || fail "the scaled window is not sharp"
  ;;
*)
  fail "unknown mode"
  ;;
esac
