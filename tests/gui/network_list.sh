#!/usr/bin/env bash
# The Network tool window's list of connections as a user keeps it, in Zv5 on a private Xvfb display
# with openbox, beside a headless render server: connections added through the dialog, one moved up
# through the pop-up menu, one dragged onto another line, one dropped on the Delete button, one
# switched off and one renamed in place (F2); each change is stored at once, and the next start shows
# the same list, its switched-off line inactive, and its two active connections both connect to the
# server. The screenshots show the list before and after the restart (pixels checked here, and looked
# at).
#
#   tests/gui/network_list.sh OUTPUT_DIR ZV5 ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "network_list.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -f "$WORKDIR/server.log" ] && tail -n 20 "$WORKDIR/server.log" | sed 's/^/  server: /' >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  exit 1
}
start_session 1280 800
mkdir -p "$output"

start_render_server "$program" "$driver"

# The stored list: the connections' captions and switches in order, "caption=enabled|...", read from
# the settings file as the program wrote it.
registry=$(find "$XDG_CONFIG_HOME" -name registry 2>/dev/null | head -n1 || true)
stored_list() {
  [ -n "$registry" ] || registry=$(find "$XDG_CONFIG_HOME" -name registry | head -n1)
  /usr/bin/python3 - "$registry" <<'PY'
import re, struct, sys
data = open(sys.argv[1], "rb").read()
# A value: a kind byte, the name's length and the name, then an integer's four bytes or a text's
# length and text.
def after(start, name):
    return data.find(struct.pack("<I", len(name)) + name, start) + 4 + len(name)
items = []
# A list of one is stored without the item's number.
for match in re.finditer(rb"\\Network\\Connection(_\d{3})?", data):
    at = after(match.end(), b"Caption")
    caption = data[at + 4:at + 4 + struct.unpack("<I", data[at:at + 4])[0]].decode()
    at = after(match.end(), b"Enabled")
    enabled = struct.unpack("<i", data[at:at + 4])[0] != 0
    items.append(f"{caption}={enabled}")
print("|".join(items))
PY
}
list_is() { [ "$(stored_list)" = "$1" ]; }
expect_list() {
  wait_for list_is "$1" || fail "$2: the stored list is '$(stored_list)', not '$1'"
}

start_zv5() {
  "$program" >>"$WORKDIR/program.log" 2>&1 &
  zv5=$!
  pids+=("$zv5")
  main=$(find_window '^Zarvex Orbita$') || fail "the main window did not show"
  settle || fail "the main window did not settle"
}

# The dock's caption bands, found as runs of a saturated blue in a column near its right edge; the
# sixth is "Network". Prints the band's top, and the dock's left and right ends on that row.
bands() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
width, height = image.size
x = width - 60
def blue(px, y):
    r, g, b = image.getpixel((px, y))
    return b > 150 and r < 120 and b - r > 80
def row(y):
    return any(blue(column, y) for column in (x, x - 25, x - 50))
tops, inside = [], False
for y in range(height):
    now = row(y)
    if now and not inside:
        tops.append(y)
    inside = now
for top in tops[:6]:
    y = top + 8
    # The caption's letters and buttons are drawn in white on the band: gaps up to 12 pixels are crossed.
    left = x
    while any(left - step >= 0 and blue(left - step, y) for step in range(1, 13)):
        left -= 1
    right = x
    while any(right + step < width and blue(right + step, y) for step in range(1, 13)):
        right += 1
    print(top, left, right)
PY
}

# Keys to the main window once it is the active one, let go afterwards. The window is looked up again
# each time: the one found at start-up can be replaced while Qt sets the window up.
main_keys() {
  main=$(find_window '^Zarvex Orbita$') || fail "the main window went away"
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  wait_active "$main" || fail "the main window did not become active"
  xdotool key "$@"
  xdotool keyup shift alt
}

start_zv5
# Layer Properties, Fractal Properties and Fractal Mode rolled up (Shift+F2, F3, F4), then the
# Timeline by its caption's button, so that the Network window's list has room for three lines.
main_keys shift+F2 shift+F3 shift+F4
settle --save "$WORKDIR/docked.png" || fail "the main window did not settle"
mapfile -t found < <(bands "$WORKDIR/docked.png")
[ "${#found[@]}" -ge 6 ] || fail "the dock shows ${#found[@]} captions"
read -r top left right <<<"${found[3]}"
xdotool mousemove $((right - 8)) $((top + 10)) click 1
settle --changed-from "$WORKDIR/docked.png" --save "$WORKDIR/rolled.png" || fail "the Timeline did not roll up"
mapfile -t found < <(bands "$WORKDIR/rolled.png")
read -r top left right <<<"${found[5]}"
# The list's lines are 24 pixels high below the caption; the Add and Delete buttons are below the
# details.
line() { echo $((top + 36 + 24 * $1)); }
listX=$(((left + right) / 2))
switchX=$((left + 15))
add_connection() {  # HOST PORT [default-port-off]
  xdotool mousemove $((left + 14)) $((top + 149)) click 1
  local dialog
  dialog=$(find_window '^Add Connection$') || fail "Add did not open the dialog"
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  wait_active "$dialog" || fail "the dialog did not become active"
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  # Tab to the password, then the port; with the default port the port is off and the second Tab
  # reaches "Use default port", which space switches off, and Shift+Tab goes back to the port.
  if [ -n "${3:-}" ]; then
    xdotool key Tab Tab space shift+Tab ctrl+a
  else
    xdotool key Tab Tab ctrl+a
  fi
  xdotool type --delay 20 "$2"
  xdotool key Return
  wait_for sh -c "! xdotool search --onlyvisible --name '^Add Connection\$'" || fail "the dialog did not close"
}
# The list shows two whole lines and a part of the third: the moves are made with two connections.
add_connection 127.0.0.1 "$port" default-port-off
expect_list "127.0.0.1 : $port=True" "one connection added"
add_connection 127.0.0.1 1
expect_list "127.0.0.1 : $port=True|127.0.0.1 : 1=True" "two connections added"
settle --save "$output/added.png" >/dev/null || fail "the window did not settle"

# The pop-up menu's Move Up on the second line (the new one, selected).
windows() { { xdotool search --onlyvisible --classname Zv5 2>/dev/null || true; } | wc -l; }
before=$(windows)
xdotool mousemove "$listX" "$(line 1)" click 3
wait_for sh -c "[ \$(xdotool search --onlyvisible --classname Zv5 2>/dev/null | wc -l) -gt $before ]" ||
  fail "the list's pop-up menu did not open"
xdotool key u
expect_list "127.0.0.1 : 1=True|127.0.0.1 : $port=True" "Move Up"

# The first line dragged onto the second: it moves there.
drag() {  # FROM_X FROM_Y TO_X TO_Y
  local step
  xdotool mousemove "$1" "$2" mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
  done
  xdotool mouseup 1
}
drag "$listX" "$(line 0)" "$listX" "$(line 1)"
expect_list "127.0.0.1 : $port=True|127.0.0.1 : 1=True" "a line dragged onto another"

# The second line dropped on the Delete button: it goes.
drag "$listX" "$(line 1)" $((left + 40)) $((top + 149))
expect_list "127.0.0.1 : $port=True" "a line dropped on the Delete button"

# A second connection to the server, under another name of the host; the first renamed in place (F2).
add_connection localhost "$port"
xdotool mousemove "$listX" "$(line 0)" click 1
# The dialog has just closed: keys reach the list once the window manager has given the main window back.
wait_active "$main" || fail "the main window did not become active again"
xdotool key F2
xdotool type --delay 20 "Render box"
xdotool key Return
expect_list "Render box=True|localhost : $port=True" "a line renamed"
wait_for sh -c "[ \$(grep -c ': Connected' '$WORKDIR/server.log') -ge 2 ]" || fail "the two connections did not connect"

# A third, switched off by its switch. The list scrolls to show the new line: its switch is found on
# the selected (highlighted) line.
add_connection 127.0.0.1 2
settle --save "$WORKDIR/third.png" >/dev/null || fail "the window did not settle"
selected=$(/usr/bin/python3 -c 'import sys; from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
x, top = int(sys.argv[2]), int(sys.argv[3])
rows = [y for y in range(top + 24, top + 100) if (lambda c: c[2] > 150 and c[0] < 120)(image.getpixel((x, y)))]
print((rows[0] + rows[-1]) // 2 if rows else -1)' "$WORKDIR/third.png" "$listX" "$top")
[ "$selected" -gt 0 ] || fail "no line is selected after an Add"
xdotool mousemove "$switchX" "$selected" click 1
expect_list "Render box=True|localhost : $port=True|127.0.0.1 : 2=False" "a switch clicked"
settle --save "$output/before-restart.png" >/dev/null || fail "the window did not settle"
connected=$(grep -c ': Connected' "$WORKDIR/server.log")

# Closed and started again: the same list, the switched-off line inactive, and both active
# connections at work again.
main_keys alt+F4
wait_for sh -c "! kill -0 $zv5" || fail "Alt+F4 did not end Zv5"
start_zv5
wait_for sh -c "[ \$(grep -c ': Connected' '$WORKDIR/server.log') -ge $((connected + 2)) ]" ||
  fail "the restored list did not connect both active connections"
expect_list "Render box=True|localhost : $port=True|127.0.0.1 : 2=False" "the restart"
settle --save "$output/restarted.png" >/dev/null || fail "the window did not settle"
mapfile -t found < <(bands "$output/restarted.png")
read -r top left right <<<"${found[5]}"
# A switch that is on is drawn in colour, one that is off in grey.
switches() {
  /usr/bin/python3 - "$output/restarted.png" "$switchX" "$(line 0)" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
x, y = int(sys.argv[2]), int(sys.argv[3])
states = []
for i in range(3):
    box = [image.getpixel((px, py)) for px in range(x - 8, x + 9) for py in range(y + 24 * i - 8, y + 24 * i + 9)]
    states.append("on" if sum(1 for r, g, b in box if max(r, g, b) - min(r, g, b) > 80) >= 6 else "off")
print(" ".join(states))
PY
}
[ "$(switches)" = "on on off" ] || fail "the restored switches show '$(switches)' ($output/restarted.png)"
echo "network_list.sh: screenshots in $output"
