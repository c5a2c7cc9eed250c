#!/usr/bin/env bash
# The single instance of Zv5 as users meet it, on a private Xvfb display with openbox and a user of its
# own: a second start from another folder hands its document to the first and ends with status 0 (the
# first shows the document's error box, as no fractal window exists yet); twenty 200-character paths
# are handed over; a second start while the first is stopped (SIGSTOP) ends with status 1; after
# kill -9 of the first, the next start runs as the first instance and takes hand-offs again. The
# screenshots show the main window drawn with its menu and tool bar, and the error box over it with its
# icon, text and button (check_shots.py).
#
#   tests/gui/single_instance.sh OUTPUT_DIR ZV5
set -euo pipefail
output="$1" program="$2"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "single_instance.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  exit 1
}
start_session 1280 800
mkdir -p "$output"

first=""
start_first() {
  "$program" >>"$WORKDIR/program.log" 2>&1 &
  first=$!
  pids+=("$first")
  wait_for xdotool search --onlyvisible --name '^Zarvex Orbita$' || fail "the first instance did not show its window"
}
# Runs a later start in FOLDER with the arguments; prints its exit status.
later_start() {
  local folder="$1"
  shift
  (cd "$folder" && "$program" "$@" >>"$WORKDIR/program.log" 2>&1) && echo 0 || echo $?
}
# Checks what the screenshot shows of the visible window titled TITLE (check_shots.py KIND).
check_window() {
  local shot="$1" kind="$2" title="$3" window X Y WIDTH HEIGHT SCREEN
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no window '$title' to check in $shot"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  /usr/bin/python3 "$here/check_shots.py" "$kind" "$shot" "$X" "$Y" "$WIDTH" "$HEIGHT" ||
    fail "$shot does not show the $kind as it should"
}
# Presses OK on the error box once it has the focus. The key goes through the keyboard as a user's does:
# a key sent to the box by its window id (a synthetic event) was seen to close the next box as well.
dismiss_error() {
  wait_for xdotool search --onlyvisible --name '^Error$' || fail "$1"
  for _ in 1 2 3; do
    xdotool search --onlyvisible --name '^Error$' windowactivate --sync >/dev/null 2>&1 || true
    xdotool key Return
    wait_for sh -c '! xdotool search --onlyvisible --name "^Error\$"' && return 0
  done
  fail "the error box did not close"
}

start_first
mkdir -p "$WORKDIR/elsewhere"
touch "$WORKDIR/elsewhere/a.zfr"
status=$(later_start "$WORKDIR/elsewhere" a.zfr)
[ "$status" = 0 ] || fail "a second start ended with status $status, not 0"
find_window '^Error$' >/dev/null || fail "the first instance did not act on the handed-over document"
settle --save "$output/handoff.png" || fail "the screen did not settle"
check_window "$output/handoff.png" main-window '^Zarvex Orbita$'
check_window "$output/handoff.png" error-box '^Error$'
dismiss_error "no error box"

long=()
for i in $(seq 20); do long+=("$WORKDIR/$(printf 'p%02d%0196d.zfr' "$i" 0)"); done
status=$(later_start "$WORKDIR" "${long[@]}")
[ "$status" = 0 ] || fail "a second start with twenty long paths ended with status $status"
dismiss_error "the first instance did not act on twenty long paths"

kill -STOP "$first"
status=$(later_start "$WORKDIR" a.zfr)
kill -CONT "$first"
[ "$status" = 1 ] || fail "a second start beside a stopped first instance ended with status $status, not 1"

# Whatever the continued instance makes of the message it missed, its windows go with it.
kill -9 "$first"
wait "$first" 2>/dev/null || true
wait_for sh -c '! xdotool search --onlyvisible --name "^Zarvex Orbita$"' || fail "the killed instance's window stayed"
start_first
status=$(later_start "$WORKDIR/elsewhere" a.zfr)
[ "$status" = 0 ] || fail "after kill -9 a second start ended with status $status"
dismiss_error "the new first instance did not take the hand-off"
settle --save "$output/after-kill.png" || fail "the screen did not settle"
check_window "$output/after-kill.png" main-window '^Zarvex Orbita$'
