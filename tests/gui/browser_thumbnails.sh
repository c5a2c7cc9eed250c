#!/usr/bin/env bash
# The browser window's thumbnails in Zv5, on a private Xvfb display with openbox: File > Browse shows
# the library of parameter files in the Thumbnails style (the default); the standard library's
# "Examples.zpr" and a file of 50 generated sets (with one set of a missing formula among them) each
# get a thumbnail for every set, the broken one keeping its placeholder without stopping the others, and
# every colouring algorithm of the standard library gets one, shown on the Mandelbrot set. The
# run's end is the browser's own state in the probe. The screenshots go to OUTPUT_DIR and are checked
# by check_shots.py browse-thumbnails.
#
#   tests/gui/browser_thumbnails.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=browser_thumbnails.sh
. "$here/fractal_session.sh"

root=$(cd "$here/../.." && pwd)
params="$WORKDIR/params"
mkdir -p "$params"
cp "$root/documents/Parameters/Examples.zpr" "$params/"
cp "$root"/documents/Formulas/Standard.* "$docs/"
# 50 views of the Mandelbrot set seen from points around it, and a set whose formula file is nowhere.
/usr/bin/python3 - "$params/Fifty.zpr" <<'PY'
import math, sys
with open(sys.argv[1], "w", newline="") as f:
    for i in range(50):
        a = i * 2 * math.pi / 50
        x, y = -0.5 + 0.9 * math.cos(a), 0.9 * math.sin(a)
        f.write(f"View_{i:02d} {{\r\nfractal:\r\n  title=\"View {i}\" width=640 height=480 layers=1\r\n"
                f"layer:\r\n  caption=\"Background\" opacity=100\r\nmapping:\r\n  center={x:.6f}/{y:.6f} magn={1.2 + 0.2 * (i % 5):.1f}\r\n"
                f"formula:\r\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={200 + 20 * i}\r\n}}\r\n\r\n")
        if i == 24:
            f.write("Lost_Formula {\r\nfractal:\r\n  title=\"Lost\" width=640 height=480 layers=1\r\n"
                    "layer:\r\n  caption=\"Background\"\r\nformula:\r\n  filename=\"Nowhere.zfm\" entry=\"Gone\"\r\n}\r\n\r\n")
PY
"$driver" config-set Folder Parameter "$params" >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
main=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
wait_for test -s "$probe" || fail "the program wrote no probe"
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
wait_value window.path "$params" "File > Browse did not show the parameter library"
wait_value window.style 0 "the browser does not start in the Thumbnails style"

# show FILE: types the file's path into the location box.
show() {
  read -r x y w h <<<"$(value window.location)"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key --clearmodifiers Return
  wait_value window.path "$1" "the browser did not show $1"
}
# thumbnails_shot NAME COUNT: waits for the run's end, checks the count, keeps and checks the screenshot.
thumbnails_shot() {
  for _ in $(seq 1200); do [ "$(value window.thumbnails)" = 1 ] && break; sleep 0.1; done
  read -r done count <<<"$(awk -F'\t' '$1 == "window.thumbnails" { print $2, $3 }' "$probe")"
  [ "$done" = 1 ] || fail "the thumbnail run of $1 did not end"
  [ "$count" = "$2" ] || fail "$1 shows $count thumbnails, not $2"
  settle --save "$output/$1.png" >/dev/null || fail "the screen did not settle for $1"
  read -r x y w h <<<"$(value window.listrect)"
  /usr/bin/python3 "$here/check_shots.py" browse-thumbnails "$output/$1.png" "$x" "$y" "$w" "$h" ||
    fail "the screenshot $1 does not show thumbnails"
}

show "$params/Examples.zpr"
examples=$(grep -c '^[A-Za-z_0-9]* {' "$params/Examples.zpr")
thumbnails_shot examples-thumbnails "$examples"
awk -F'\t' '$1 == "window.status" { print $2 }' "$probe" | grep -qx " $examples item(s)" ||
  fail "the status bar does not count $examples items"
# A click on a thumbnail shows the set's large preview below, from the cache the run filled.
at=$(awk -F'\t' '$1 == "window.item" && $2 == "Julia" { split($3, r, " "); print r[1] + r[3] / 2, r[2] + r[4] / 3; exit }' "$probe")
[ -n "$at" ] || fail "the list shows no Julia"
# shellcheck disable=SC2086
xdotool mousemove $at click 1
wait_value window.preview 120x90 "a click on Julia showed no large preview"
settle --save "$output/examples-preview.png" >/dev/null || fail "the screen did not settle"

show "$params/Fifty.zpr"
thumbnails_shot fifty-thumbnails 50
awk -F'\t' '$1 == "window.status" { print $2 }' "$probe" | grep -qx " 51 item(s)" ||
  fail "the status bar does not count 51 items"
# Every finished thumbnail went into the user's preview cache: the examples and the 50 views.
/usr/bin/python3 - "$XDG_CACHE_HOME/zarvex-orbita/Browser Preview Cache.dat" $((examples + 50)) <<'PY' ||
  fail "the preview cache does not hold the $((examples + 50)) thumbnails"
import struct, sys
with open(sys.argv[1], "rb") as f:
    magic, count, width, height = struct.unpack("<12sIII", f.read(24))
expected = (b"ZVPRVCACHE/2", int(sys.argv[2]), 120, 90)
sys.exit(0 if (magic, count, width, height) == expected else f"{magic} {count} {width}x{height}")
PY

# The standard colouring algorithms: each entry its own picture. The browser shows every file kind first
# (the file-type box's first line).
xdotool key --clearmodifiers ctrl+t
wait_for grep -q "^popup	" "$probe" || fail "Ctrl+T did not open the file-type box's list"
xdotool key --clearmodifiers Home Return
wait_value window.filter "All Files" "the file-type box did not switch to All Files"
show "$docs/Standard.zcl"
colorings=$(grep -c '^[A-Za-z_0-9]* *\(([A-Za-z]*)\)\? *{ *$' "$docs/Standard.zcl")
thumbnails_shot coloring-thumbnails $((colorings - 1))
echo "$script: passed"
