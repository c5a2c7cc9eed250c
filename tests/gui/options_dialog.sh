#!/usr/bin/env bash
# The Options dialog as a user meets it, on a private Xvfb display with a window manager: opened from
# the main window's Options menu, each of its nine pages is shown and kept as a screenshot, the dialog
# lies wholly on the screen, and (light) an edit on the Mouse page confirmed with Enter changes exactly
# that setting while Escape after edits changes none.
#
#   tests/gui/options_dialog.sh OUTPUT_DIR light|dark|scale2 PROGRAM ZVDRIVER
# PROGRAM is Zv5, or for dark the host that starts it under a dark palette.
set -euo pipefail
output="$1" mode="$2" program="$3" driver="$4"
here=$(cd "$(dirname "$0")" && pwd)

width=1280 height=800 scale=1
[ "$mode" = scale2 ] && width=1600 height=1000 scale=2

. "$here/session.sh"
fail() {
  echo "options_dialog.sh ($mode): $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  exit 1
}
start_session "$width" "$height"
mkdir -p "$output"
"$driver" config-set General StartupAction 0 >/dev/null
"$driver" config-set General CheckAssocAtStartup 0 >/dev/null

window="" program_pid=""
start() {
  QT_SCALE_FACTOR="$scale" "$program" >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(find_window '^Zarvex Orbita$') || fail "the main window did not appear"
  settle --save "$WORKDIR/screen.png" || fail "the screen did not settle"
}
stop() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  wait_for sh -c "! kill -0 $program_pid" || fail "the program did not end at Alt+F4"
  wait "$program_pid" || fail "the program ended with status $?"
}
dialog=""
open_options() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+o
  settle --changed-from "$WORKDIR/screen.png" || fail "the Options menu did not open"
  xdotool key --clearmodifiers o
  dialog=$(find_window '^Options$') || fail "the Options dialog did not open"
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  settle "$dialog" --save "$WORKDIR/dialog.png" || fail "the dialog did not settle"
}
closed() { wait_for sh -c "! xdotool search --onlyvisible --name '^Options\$' >/dev/null" || fail "the dialog did not close"; }
# The dialog and its frame lie on the screen.
on_screen() {
  local x y w h
  read -r x y w h < <(xdotool getwindowgeometry "$dialog" | awk '/Position:/ { split($2, p, ","); x = p[1]; y = p[2] }
    /Geometry:/ { split($2, s, "x"); w = s[1]; h = s[2] } END { print x, y, w, h }')
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] && [ $((y + h)) -le "$height" ] ||
    fail "the dialog at $x $y $w x $h leaves the $width x $height screen"
}

start
stop
"$driver" config-dump >"$WORKDIR/before.txt"

start
open_options
on_screen
pages=(Mouse Fractal Defaults Gradient Editor Syntax Browser Environment Folders)
for i in "${!pages[@]}"; do
  [ "$i" = 0 ] || {
    xdotool key --clearmodifiers ctrl+Tab
    settle "$dialog" --changed-from "$WORKDIR/dialog.png" --save "$WORKDIR/dialog.png" ||
      fail "Ctrl+Tab did not show the ${pages[$i]} page"
  }
  shot="$output/$mode-$i-${pages[$i]}.png"
  cp "$WORKDIR/dialog.png" "$shot"
  on_screen
  /usr/bin/python3 "$here/check_shots.py" options-page "$shot" "$([ "$mode" = dark ] && echo dark || echo light)" ||
    fail "the ${pages[$i]} page does not show as it should"
done

if [ "$mode" = light ]; then
  # Back to the Mouse page; the duration is its one edit with the mnemonic D.
  for _ in 1 2 3 4 5 6 7 8; do xdotool key --clearmodifiers ctrl+shift+Tab; done
  settle "$dialog" || fail "the dialog did not settle"
  xdotool key --clearmodifiers alt+d ctrl+a
  xdotool type --delay 20 "2.5"
  xdotool key --clearmodifiers Return
  closed
  settle --save "$WORKDIR/screen.png" || fail "the screen did not settle"
  # Escape after edits keeps every setting.
  open_options
  xdotool key --clearmodifiers alt+d ctrl+a
  xdotool type --delay 20 "9"
  xdotool key --clearmodifiers Escape
  closed
  stop
  "$driver" config-dump >"$WORKDIR/after.txt"
  changes=$(diff "$WORKDIR/before.txt" "$WORKDIR/after.txt" | grep '^>' || true)
  [ "$changes" = '> Fractal\AnimationDuration=2500' ] || fail "OK changed: '$changes'"
else
  xdotool key --clearmodifiers Escape
  closed
  stop
fi
echo "options_dialog.sh ($mode): passed"
