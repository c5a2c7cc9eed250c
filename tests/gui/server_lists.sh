#!/usr/bin/env bash
# Zv5 /server's lists as a user keeps them, on a private Xvfb display with openbox: the log view keeps
# the last 1,024 lines while the log file keeps every line; the options dialog's address filter list
# takes a single address and a range, stores them and is in force (a client of another address is
# rejected), a switched-off password keeps its stored text; the list's column widths and the log's
# height, dragged by the mouse, come back at the next start, as do the filter list and the options'
# page, where Remove takes a filter out. The screenshots show the window and the dialogs (pixels
# checked here, and looked at).
#
#   tests/gui/server_lists.sh OUTPUT_DIR ZV5 ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "server_lists.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -f "$WORKDIR/server.log" ] && tail -n 20 "$WORKDIR/server.log" | sed 's/^/  log: /' >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  exit 1
}
start_session 1024 700
mkdir -p "$output"
"$driver" config-set Server LogFileName "$WORKDIR/server.log" >/dev/null

title='^Zarvex Orbita Server$'
logged() { grep -q "$1" "$WORKDIR/server.log"; }
# A setting as stored; the program writes them once a dialog has closed, so they are waited for.
stored() { "$driver" config-dump | grep -qxF "$1"; }
setting() { wait_for stored "$1"; }
# A window's inside on the screen: left, top, width, height (xdotool's geometry counts the window
# manager's frame in).
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^  Width/ { w = $NF } /^  Height/ { h = $NF } END { print x, y, w, h }'
}
start_server() {
  "$program" /server --port 0 >>"$WORKDIR/program.log" 2>&1 &
  server=$!
  pids+=("$server")
  wait_for sh -c "[ \$(grep -c 'Listening on port' '$WORKDIR/server.log') -ge $1 ]" || fail "the server did not listen"
  port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$WORKDIR/server.log" | tail -n1)
  window=$(find_window "$title") || fail "the server showed no window"
  settle "$window" || fail "the server's window did not settle"
  read -r X Y WIDTH HEIGHT < <(geometry "$window")
}
# Keys to the server's window once it is the active one, let go afterwards.
keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  wait_active "$window" || fail "the server's window did not become active"
  xdotool key "$@"
  xdotool keyup alt ctrl
}
# A dialog opened by keys: waits for it and makes it the active window.
dialog() {
  local found
  found=$(find_window "$1") || fail "no dialog '$1'"
  xdotool windowactivate --sync "$found" 2>/dev/null || true
  wait_active "$found" || fail "the dialog '$1' did not become active"
  echo "$found"
}
# Keys pressed again until a dialog shows: a key can reach the window before the switch it needs
# (Add is off until filtering is on) has taken effect. A press that comes once the dialog shows goes to
# it; the keys used here do nothing harmful there.
press_until() {
  local pattern="$1"
  shift
  wait_for sh -c 'xdotool search --onlyvisible --name "$1" >/dev/null || { shift; xdotool key "$@"; false; }' sh "$pattern" "$@" ||
    fail "the keys $* did not open '$pattern'"
  dialog "$pattern"
}
gone() { wait_for sh -c "! xdotool search --onlyvisible --name '$1'" || fail "the dialog '$1' stayed open"; }
open_options() {
  keys alt+f
  xdotool key o
  options=$(dialog '^Options$')
}
# Peers of many loopback addresses that say hello and go, as many times as each address may be logged
# in a burst: ADDRESSES x TIMES connections, three lines each.
peers() {
  /usr/bin/python3 - "$port" "$1" "$2" <<'PY'
import socket, struct, sys
port, addresses, times = map(int, sys.argv[1:4])
hello = b"CONN" + struct.pack("<i", 24) + b"ZUDERUVI" + struct.pack("<ii", 5, 8)
for a in range(addresses):
    for _ in range(times):
        s = socket.create_connection(("127.0.0.1", port), timeout=30, source_address=("127.0.4.%d" % (a + 1), 0))
        s.sendall(hello)
        s.recv(8)
        s.close()
PY
}

# One client from the address given that says hello and waits for the answer.
hello() {
  /usr/bin/python3 - "$port" "$1" <<'PY' || true
import socket, struct, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30, source_address=(sys.argv[2], 0))
s.sendall(b"CONN" + struct.pack("<i", 24) + b"ZUDERUVI" + struct.pack("<ii", 5, 8))
s.recv(8)
PY
}

start_server 1
[ "$WIDTH" -ge 300 ] && [ "$HEIGHT" -ge 250 ] || fail "the server's window is ${WIDTH}x$HEIGHT"

# The log view keeps the newest 1,024 lines; the file has them all. The view's text is read as a user
# takes it: select all and copy.
peers 64 9
log_view_is_tail() {
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 80)) click 1
  xdotool key ctrl+a ctrl+c
  /usr/bin/python3 - "$WORKDIR/server.log" "$WORKDIR/view.txt" <<'PY'
import sys, tkinter
root = tkinter.Tk()
root.withdraw()
view = root.clipboard_get().split("\n")
lines = [line for line in open(sys.argv[1], encoding="utf-8").read().split("\n") if line]
if len(lines) > 1024 and view == lines[-1024:]:
    sys.exit(0)
print(len(view), len(lines), repr(view[:2]), repr(view[-2:]), repr(lines[-2:]), file=open(sys.argv[2], "w"))
sys.exit(1)
PY
}
xdotool windowactivate --sync "$window" 2>/dev/null || true
wait_for log_view_is_tail || fail "the log view is not the log file's last 1,024 lines: $(cat "$WORKDIR/view.txt")"
settle "$window" --save "$output/log.png" >/dev/null || fail "the window did not settle"

# The address filter list: a single address, then a range, both through the address dialog.
open_options
xdotool key ctrl+Tab alt+o
press_until '^Add Addresses$' alt+a >/dev/null
xdotool key alt+a
xdotool type --delay 20 10.1.2.3
xdotool key Return
gone '^Add Addresses$'
addresses=$(press_until '^Add Addresses$' alt+a)
# Range mode shows the To line: the dialog grows.
single_height=$(geometry "$addresses" | cut -d' ' -f4)
xdotool key alt+r
taller() { [ "$(geometry "$addresses" | cut -d' ' -f4)" -gt "$single_height" ]; }
wait_for taller ||
  fail "the address dialog did not grow for a range"
xdotool key alt+f ctrl+a
xdotool type --delay 20 10.0.0.1
xdotool key alt+t ctrl+a
xdotool type --delay 20 10.0.0.9
xdotool key Return
gone '^Add Addresses$'
settle "$options" --save "$output/filters.png" >/dev/null || fail "the options dialog did not settle"
xdotool key Return
gone '^Options$'
for line in 'Server\FilterEnabled=1' 'Server\Filter_000\AddressFrom=10.1.2.3' 'Server\Filter_000\AddressTo=10.1.2.3' \
  'Server\Filter_001\AddressFrom=10.0.0.1' 'Server\Filter_001\AddressTo=10.0.0.9'; do
  setting "$line" || fail "the filter list is not stored: no $line in $("$driver" config-dump | grep Filter | tr '\n' ' ')"
done
# A client of an address the list leaves out is turned away.
hello 127.0.5.1
wait_for logged '127\.0\.5\.1:[0-9]*: IP address rejected' || fail "a client the filter leaves out was not rejected"

# A password required and then switched off keeps its stored text. The switch is clicked: Alt+R is
# Remove's too.
require_switch() {
  local left top
  read -r left top _ < <(geometry "$options")
  xdotool mousemove $((left + 41)) $((top + 231)) click 1
}
open_options
require_switch
xdotool key alt+p
xdotool type --delay 20 secret7
xdotool key alt+c
xdotool type --delay 20 secret7
xdotool key Return
gone '^Options$'
setting 'Server\PasswordRequired=1' && setting 'Server\Password=********' || fail "the password was not stored"
open_options
require_switch
settle "$options" --save "$output/password-off.png" >/dev/null || fail "the options dialog did not settle"
xdotool key Return
gone '^Options$'
setting 'Server\PasswordRequired=0' || fail "the password is still required"
setting 'Server\Password=********' || fail "a switched-off password lost its stored text"

# Column widths and the log's height, dragged by the mouse: the first column 80 pixels wider, the
# splitter 60 pixels up.
# The list's white area ends at the first row below its header that is not white.
list_bottom() {
  /usr/bin/python3 -c 'import sys; from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
x, y = int(sys.argv[2]), int(sys.argv[3])
while image.getpixel((x, y)) == (255, 255, 255): y += 1
print(y)' "$1" "$((X + WIDTH / 2))" "$((Y + 90))"
}
header() { convert "$1" -crop "${WIDTH}x16+$X+$((Y + 60))" +repage "$2"; }
# Once the closed dialog has been painted over: the list's white area reaches down to the splitter.
painted() { import -window root "$WORKDIR/before.png" && [ "$(list_bottom "$WORKDIR/before.png")" -gt $((Y + 180)) ]; }
wait_for painted || fail "the window's list was not painted after the dialog closed"
xdotool mousemove $((X + 100)) $((Y + 67)) mousedown 1 mousemove $((X + 140)) $((Y + 67)) \
  mousemove $((X + 180)) $((Y + 67)) mouseup 1
xdotool mousemove $((X + 230)) $((Y + 225)) mousedown 1 mousemove $((X + 230)) $((Y + 195)) \
  mousemove $((X + 230)) $((Y + 165)) mouseup 1
default_bottom=$(list_bottom "$WORKDIR/before.png")
# The drags are done once the splitter has moved (the column's drag came first): the screen can hold
# still between the two on a loaded machine, so stillness alone does not say the second was handled.
moved() { import -window root "$WORKDIR/moving.png" && [ "$(list_bottom "$WORKDIR/moving.png")" -lt $((default_bottom - 40)) ]; }
wait_for moved || fail "the splitter did not move ($default_bottom, $(list_bottom "$WORKDIR/moving.png"))"
settle --save "$output/dragged.png" >/dev/null || fail "the screen did not settle after the drags"
header "$WORKDIR/before.png" "$WORKDIR/header-default.png"
header "$output/dragged.png" "$WORKDIR/header-dragged.png"
dragged_bottom=$(list_bottom "$output/dragged.png")
! cmp -s "$WORKDIR/header-default.png" "$WORKDIR/header-dragged.png" || fail "the column did not widen"

keys alt+F4
wait_for sh -c "! kill -0 $server" || fail "Alt+F4 did not end the server"
start_server 2
import -window root "$output/restarted.png"
header "$output/restarted.png" "$WORKDIR/header-restarted.png"
compare -metric AE "$WORKDIR/header-dragged.png" "$WORKDIR/header-restarted.png" null: 2>/dev/null ||
  fail "the columns' widths did not come back ($output/restarted.png)"
[ "$(list_bottom "$output/restarted.png")" = "$dragged_bottom" ] || fail "the log's height did not come back"

# After the restart the filter list is in force and shows on the page the dialog was left at; Remove
# takes out the selected (first) filter.
hello 127.0.5.2
wait_for logged '127\.0\.5\.2:[0-9]*: IP address rejected' || fail "the filter list was not in force after a restart"
open_options
settle "$options" --save "$output/restored-filters.png" >/dev/null || fail "the options dialog did not settle"
xdotool key alt+m
settle "$options" --changed-from "$output/restored-filters.png" --save "$output/removed.png" >/dev/null ||
  fail "Remove changed nothing"
xdotool key Return
gone '^Options$'
setting 'Server\Filter\AddressFrom=10.0.0.1' && setting 'Server\Filter\AddressTo=10.0.0.9' ||
  fail "Remove did not leave the range alone: $("$driver" config-dump | grep Filter | tr '\n' ' ')"
keys alt+F4
wait_for sh -c "! kill -0 $server" || fail "Alt+F4 did not end the server"
echo "server_lists.sh: screenshots in $output"
