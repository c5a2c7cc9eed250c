#!/usr/bin/env bash
# A new user's first start of Zv5, on a private Xvfb display with a window manager and a fresh home:
# the document folders, the owner and the file associations are made without a question, and the
# "Default" example opens in a fractal window; the second start asks nothing and opens it again.
# Screenshots go to OUTPUT_DIR (first.png, second.png).
#
#   tests/gui/first_start.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "first_start.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  exit 1
}
start_session 1280 800
session_tools python3
mkdir -p "$output"

window="" program_pid=""
# Starts the program and waits until the screen has painted and holds still. A question at start-up
# would come before the main window, which then never appears.
start() {
  "$program" >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(find_window '^Zarvex Orbita$') || fail "the main window did not appear (a question at start-up?)"
  local mapped
  mapped=$(session_now)
  settle --save "$WORKDIR/screen.png" || fail "the screen did not settle"
  echo "first_start.sh: the screen settled $(($(session_now) - mapped)) ms after the main window appeared"
}
stop() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  wait_for sh -c "! kill -0 $program_pid" || fail "the program did not end at Alt+F4"
  wait "$program_pid" || fail "the program ended with status $?"
}
stored() {
  "$driver" store-dump "$1" | awk -F= -v name="$2" '$1 == name { print $2 }'
}
# The Default example: the set in black on the deep blue of the default gradient, with the white and
# gold of its rim.
shows_default() {
  /usr/bin/python3 - "$1" <<'PY' || fail "$1 does not show the Default fractal"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
blue = black = 0
for r, g, b in image.getdata():
    if b > 90 and r < 60 and g < 60:
        blue += 1
    elif r < 8 and g < 8 and b < 8:
        black += 1
print(f"deep blue pixels {blue}, black pixels {black}")
sys.exit(0 if blue > 40000 and black > 5000 else 1)
PY
}

start
cp "$WORKDIR/screen.png" "$output/first.png"
shows_default "$output/first.png"
stop

documents="$HOME/Documents/Zarvex Orbita 5"
for file in Formulas/Standard.zfm Formulas/Standard.zcl Formulas/Standard.zxf Formulas/Standard.zlb \
            Formulas/Public/Ratings.txt Gradients/Standard.zgr Parameters/Examples.zpr; do
  [ -f "$documents/$file" ] || fail "$file was not made"
done
[ -f "$XDG_DATA_HOME/zarvex-orbita/System/Layer Presets.zps" ] || fail "the presets were not made"
[ -f "$XDG_DATA_HOME/mime/packages/zarvex-orbita.xml" ] || fail "the MIME package was not made"
grep -q "application/x-zarvex-orbita-zfr=zarvex-orbita.desktop;" "$XDG_CONFIG_HOME/mimeapps.list" ||
  fail "the program is not the default for .zfr"
[ "$(stored General StartupAction)" = 3 ] || fail "the start-up action is not 3"
[ "$(stored General CheckAssocAtStartup)" = 1 ] || fail "the associations are not checked at later starts"
[ "$(stored General Owner)" = "$(id -un)" ] || fail "the owner is not the user"
[ "$(stored Fractal DefaultFile)" = "$documents/Parameters/Examples.zpr" ] || fail "no default parameter set"

# The second start asks nothing and shows the Default fractal again.
start
cp "$WORKDIR/screen.png" "$output/second.png"
shows_default "$output/second.png"
stop

# A fractal file made elsewhere, whose formula file lay in a folder this user does not have, opens
# with the standard files and no question.
mkdir -p "$WORKDIR/elsewhere"
cp "$documents/Formulas/Standard.zfm" "$documents/Formulas/Standard.zcl" "$WORKDIR/elsewhere/"
"$driver" zfr-write "$documents/Parameters/Examples.zpr" Julia 320 240 "$WORKDIR/julia.zfr" \
  --formulas "$WORKDIR/elsewhere" >/dev/null || fail "zvdriver zfr-write failed"
rm -r "$WORKDIR/elsewhere"
"$driver" config-set General StartupAction 0 >/dev/null
"$program" "$WORKDIR/julia.zfr" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(find_window '^Zarvex Orbita$') || fail "the main window did not appear"
settle --save "$output/opened.png" || fail "the screen did not settle"
[ -z "$(xdotool search --onlyvisible --name 'Missing Formula' 2>/dev/null)" ] || fail "the formula was asked for"
# The Julia set's black is a thin dust, far less than the Mandelbrot set's.
/usr/bin/python3 - "$output/opened.png" <<'PY' || fail "the fractal file does not show"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB").crop((0, 90, 660, 560))
blue = sum(1 for r, g, b in image.getdata() if b > 90 and r < 60 and g < 60)
print(f"deep blue pixels of the opened file {blue}")
sys.exit(0 if blue > 40000 else 1)
PY
stop
echo "first_start.sh: passed"
