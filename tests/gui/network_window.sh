#!/usr/bin/env bash
# The Network tool window of Zv5 as users meet it, on a private Xvfb display with openbox, beside a
# headless render server: the list's pop-up menu adds a connection through the connection dialog (its
# port typed), the connection's switch turns green once the server has it connected, and the server
# logs the client; started again with a slow document, the kept connection calculates strips of it and
# its switch turns blue. The screenshots show the dialog, the connected and the calculating line (pixels
# checked here, and looked at).
#
#   tests/gui/network_window.sh OUTPUT_DIR ZV5 ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "network_window.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -f "$WORKDIR/server.log" ] && sed 's/^/  server: /' "$WORKDIR/server.log" >&2
  exit 1
}
start_session 1280 800
mkdir -p "$output"

start_render_server "$program" "$driver"

"$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
main=$(find_window '^Zarvex Orbita$') || fail "the main window did not show"
settle || fail "the main window did not settle"
# The dock bar holds more than the screen shows: Shift+F2, F3 and F4 roll up the Layer Properties,
# Fractal Properties and Fractal Mode windows above the Network one.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key --window "$main" shift+F2 shift+F3 shift+F4
xdotool keyup shift
settle --save "$WORKDIR/main.png" || fail "the main window did not settle"
cp "$WORKDIR/main.png" "$output/main.png"
# The Network window's list: the white area below the "Network" caption in the dock bar (its caption
# is found as the dock's blue band that follows the Statistics one).
network_list() {  # SHOT: prints the x and y of a point in the Network window's list
  /usr/bin/python3 - "$1" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
width, height = image.size
x = width - 60
# Caption bands of the dock: runs of a saturated blue; the sixth is "Network". A row counts as blue when
# any of three columns is: a caption's letters, which cross one column, do not break its run.
def blue(y):
    for column in (x, x - 25, x - 50):
        r, g, b = image.getpixel((column, y))
        if b > 150 and r < 120 and b - r > 80:
            return True
    return False
bands, inside = [], False
for y in range(height):
    row = blue(y)
    if row and not inside:
        bands.append(y)
    inside = row
print(x - 50, bands[5] + 40 if len(bands) > 5 else -1)
PY
}
read -r listX listY < <(network_list "$WORKDIR/main.png")
[ "$listY" -gt 0 ] || fail "no Network window in the dock bar"
windows() { { xdotool search --onlyvisible --classname Zv5 2>/dev/null || true; } | wc -l; }
before=$(windows)
xdotool mousemove "$listX" "$listY" click 3
wait_for sh -c "[ \$(xdotool search --onlyvisible --classname Zv5 2>/dev/null | wc -l) -gt $before ]" ||
  fail "the list's pop-up menu did not open"
xdotool key a
dialog=$(find_window '^Add Connection$') || fail "the pop-up menu's Add did not open the dialog"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool type --delay 20 "127.0.0.1"
# Password, then "Use default port" (the port field is off while it is checked), off; back to the port.
xdotool key Tab Tab space shift+Tab ctrl+a
xdotool type --delay 20 "$port"
settle --save "$output/dialog.png" || fail "the dialog did not settle"
xdotool key Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Add Connection\$'" || fail "the dialog did not close"
wait_for grep -q ": Connected" "$WORKDIR/server.log" || fail "the server did not see the client connect"

# The switch of the connection's line shows its state in colour: the one mark of that colour in the dock
# bar's column (green connected, blue calculating; the dock's blue caption bands are lighter).
# A shot is taken as it is: while the document calculates, its window and the dock's Statistics never
# hold still, and the switch's colour is the state waited for.
switch_shows() {  # green|blue SHOT
  import -window root "$output/$2.png" || return 1
  /usr/bin/python3 - "$1" "$output/$2.png" "$listX" "$listY" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[2]).convert("RGB")
x, y = int(sys.argv[3]), int(sys.argv[4])
colour = {"green": lambda c: c[1] > 140 and c[0] < 90 and c[2] < 110,
          "blue": lambda c: c[2] > 200 and c[1] < 125 and c[0] < 70}[sys.argv[1]]
# The dock's panels above may have grown since the list was found: the whole height of its column,
# and its whole width, which follows the widest tool window.
found = sum(1 for px in range(max(0, x - 320), min(image.size[0], x + 100)) for py in range(image.size[1])
            if colour(image.getpixel((px, py))))
sys.exit(0 if found >= 12 else 1)
PY
}
wait_for switch_shows green connected || fail "the connection's switch did not turn green ($output/connected.png)"

# Started again with a document whose strips are slow (two million iterations a pixel, all inside the
# set), the kept connection takes strips of it from the server: its switch turns blue, "Calculating".
zv5=${pids[-1]}
xdotool windowactivate --sync "$main" 2>/dev/null || true
wait_active "$main" || fail "the main window did not become active"
xdotool key alt+F4
wait_for sh -c "! kill -0 $zv5" || fail "Alt+F4 did not end Zv5"
mkdir -p "$WORKDIR/formulas"
printf 'Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n' >"$WORKDIR/formulas/Builtin.zfm"
cat >"$WORKDIR/formulas/slow.zpr" <<'PAR'
Slow {
fractal:
  title="Slow" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.1/0 magn=8
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=2000000 percheck=0
}
PAR
"$driver" config-set Folder Formula "$WORKDIR/formulas" >/dev/null
"$driver" config-set Fractal DefaultFile "$WORKDIR/formulas/slow.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Slow >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null
"$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
main=$(find_window '^Zarvex Orbita') || fail "the main window did not show again"
# The slow document calculates from the start, so the screen never holds still: shots until the dock
# bar shows the Network window.
list_shows() {
  import -window root "$output/restarted.png" || return 1
  read -r listX listY < <(network_list "$output/restarted.png")
  [ "$listY" -gt 0 ]
}
wait_for list_shows || fail "no Network window in the dock bar after the restart"
read -r listX listY < <(network_list "$output/restarted.png")
wait_for switch_shows blue calculating ||
  fail "the switch of a connection whose server calculates a strip did not turn blue ($output/calculating.png)"
echo "network_window.sh: screenshots in $output"
