#!/usr/bin/env bash
# Zv5 /server on a desktop with a notification area (trayer), on a private Xvfb display with openbox:
# the server shows its window with its log; the options dialog bears its own caption alone; a client's
# connection shows in the list and the log; Hide (Ctrl+H) puts the window away and its icon in the
# tray; a second `Zv5 /server` ends with status 0 and the window comes back; Exit ends the server,
# which logs that it stopped. The screenshots show the window, the client and the tray icon (pixels
# checked here, and looked at).
#
#   tests/gui/server_window.sh OUTPUT_DIR ZV5 ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "server_window.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -f "$WORKDIR/server.log" ] && sed 's/^/  log: /' "$WORKDIR/server.log" >&2
  exit 1
}
start_session 1024 700
start_tray
mkdir -p "$output"

"$driver" config-set Server LogFileName "$WORKDIR/server.log" >/dev/null

title='^Zarvex Orbita Server$'
viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; }
# A key to the window; the keys are let go afterwards, since a modifier left down on the display (seen
# with Alt+F4) reaches the next window that takes the focus.
# The window found at start-up can be replaced by another while Qt sets the server up: a key that
# finds its window gone looks for the server's window again. A key that hides or closes the window
# (Ctrl+H, Alt+F4; the third argument says "closes" for the latter) can leave xdotool failing on the
# window it has just unmapped or destroyed: then the caller's wait tells whether the key worked.
press() {
  local target="$1" tries=0
  until xdotool key --window "$target" "$2" 2>/dev/null; do
    if xwininfo -id "$target" >/dev/null 2>&1; then
      if hidden "$target"; then
        window=$target
        break
      fi
    elif [ "${3:-}" = closes ]; then
      break
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || fail "$2 did not reach the server's window"
    target=$(find_window "$title") || fail "the server's window went away"
    window=$target
  done
  xdotool keyup ${2//+/ }
}
logged() { grep -q "$1" "$WORKDIR/server.log"; }
# Distinct colours in a rectangle of a screenshot: a drawn icon or text has many, an empty area few.
colours() {
  /usr/bin/python3 -c 'import sys; from PIL import Image
x, y, w, h = map(int, sys.argv[2:6])
print(len(set(Image.open(sys.argv[1]).convert("RGB").crop((x, y, x + w, y + h)).getdata())))' "$@"
}

# Port 0: the server binds a free port itself and names it in its log, so no other test can take it
# first.
"$program" /server --port 0 >>"$WORKDIR/program.log" 2>&1 &
server=$!
pids+=("$server")
wait_for logged "Listening on port" || fail "the server did not listen"
port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$WORKDIR/server.log" | tail -n1)
window=$(find_window "$title") || fail "the server showed no window"
[ "$(tray_icons 'Zarvex Orbita Server')" = 0 ] || fail "the tray icon shows while the window does"
settle "$window"
import -window root "$output/window.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$(colours "$output/window.png" "$X" "$((Y + HEIGHT - 90))" "$WIDTH" 60)" -gt 8 ] || fail "the log view shows no text"

# The options dialog is captioned with its own name alone, as the program's other dialogs are.
xdotool windowactivate --sync "$window" 2>/dev/null || true
press "$window" alt+f
xdotool key o
options=$(find_window '^Options') || fail "File, Options did not open the options dialog"
caption=$(xprop -id "$options" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p')
[ "$caption" = Options ] || fail "the options dialog is captioned '$caption'"
# Esc to the dialog's window as it is now: Qt can replace the window it showed first.
wait_for sh -c 'w=$(xdotool search --onlyvisible --name "^Options" | head -n1)
[ -z "$w" ] || { xdotool key --window "$w" Escape 2>/dev/null; false; }' || fail "Esc did not close the options dialog"

# A client that connects and says nothing: it shows in the list and the log until it goes.
/usr/bin/python3 -c 'import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
time.sleep(60)' "$port" &
client=$!
pids+=("$client")
wait_for logged "Incoming connection" || fail "the client's connection was not logged"
settle "$window"
import -window root "$output/client.png"
kill "$client" 2>/dev/null || true

# Hide: the window goes, its icon comes to the tray.
xdotool windowactivate --sync "$window" 2>/dev/null || true
press "$window" ctrl+h
wait_for hidden "$window" || fail "Ctrl+H did not hide the window"
wait_for sh -c "[ \"\$(xwininfo -tree -id \$(xdotool search --onlyvisible --name '^panel\$' | head -n1) | grep -c '\"Zarvex Orbita Server\"')\" -ge 1 ]" ||
  fail "no tray icon while the window is hidden"
panel=$(find_window '^panel$')
settle "$panel"
import -window root "$output/tray.png"
eval "$(xdotool getwindowgeometry --shell "$panel")"
[ "$(colours "$output/tray.png" "$X" "$Y" "$WIDTH" "$HEIGHT")" -gt 8 ] || fail "the tray shows no icon"

# A second start hands over and ends with 0; the running server shows its window again.
status=0
"$program" /server --port 0 >>"$WORKDIR/program.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second start ended with status $status"
wait_for viewable "$window" || fail "the window did not come back for the second start"
wait_for sh -c "[ \"\$(xwininfo -tree -id $panel | grep -c '\"Zarvex Orbita Server\"')\" = 0 ]" ||
  fail "the tray icon stayed once the window showed"
settle "$window"
import -window root "$output/second.png"

# Exit ends the server.
xdotool windowactivate --sync "$window" 2>/dev/null || true
press "$window" alt+F4 closes
wait_for sh -c "! kill -0 $server" || fail "Alt+F4 did not end the server"
status=0
wait "$server" || status=$?
[ "$status" = 0 ] || fail "the server ended with status $status"
logged "Server stopped" || fail "the server did not log its stop"

# A server that ended hidden in the tray starts there again.
"$program" /server --port 0 >>"$WORKDIR/program.log" 2>&1 &
server=$!
pids+=("$server")
window=$(find_window "$title") || fail "the server showed no window the second time"
xdotool windowactivate --sync "$window" 2>/dev/null || true
press "$window" ctrl+h
wait_for hidden "$window" || fail "Ctrl+H did not hide the window"
kill -TERM "$server"
wait "$server" || fail "the server did not end cleanly on SIGTERM"
"$program" /server --port 0 >>"$WORKDIR/program.log" 2>&1 &
server=$!
pids+=("$server")
wait_for sh -c "[ \"\$(xwininfo -tree -id $panel | grep -c '\"Zarvex Orbita Server\"')\" -ge 1 ]" ||
  fail "a server that ended in the tray did not start there"
window=$(xdotool search --name "$title" | head -n1)
[ -z "$window" ] || hidden "$window" || fail "the window shows although the server started in the tray"
kill -TERM "$server"
wait "$server" || fail "the server did not end cleanly on SIGTERM"
echo "server_window.sh: screenshots in $output"
