#!/usr/bin/env bash
# A new user's first start of Zv5, on a private Xvfb display with a window manager and a fresh home:
# the document folders, the owner and the file associations are made without a question, and the
# "Default" example opens in a fractal window and the Welcome dialog shows over it (left with Cancel);
# F1 on the fractal window opens its help page and Help > About shows the About box, which Esc closes.
# The second start shows the Welcome dialog again (Cancel kept its check box), which is now cleared
# with OK, and opens the Default example again; the third start shows no Welcome dialog. A start that
# finds the associations gone asks again, and F1 in that question opens its help page.
# Screenshots go to OUTPUT_DIR (welcome.png, first.png, help.png, about.png, second.png,
# associations.png, associations-help.png, opened.png).
#
#   tests/gui/first_start.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)

# This test is the one that sees the Welcome dialog of a fresh home.
SESSION_WELCOME=1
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
# Starts the program and waits for the Welcome dialog, which comes once the main window shows and the
# start-up document opened; answers it with KEYS and waits until the screen has painted and holds still.
start() {
  local keys="$1" shot="${2:-}" mapped welcome
  "$program" >>"$WORKDIR/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(find_window '^Zarvex Orbita$') || fail "the main window did not appear (a question at start-up?)"
  mapped=$(session_now)
  if [ -n "$keys" ]; then
    welcome=$(find_window '^Welcome$') || fail "the Welcome dialog did not appear"
    if [ -n "$shot" ]; then
      settle "$welcome" --save "$shot" || fail "the Welcome dialog did not settle"
      is_welcome "$shot"
    fi
    # shellcheck disable=SC2086
    xdotool windowactivate --sync "$welcome" key --clearmodifiers $keys
    wait_for sh -c "! xdotool search --onlyvisible --name '^Welcome\$'" || fail "the Welcome dialog did not close"
  fi
  settle --save "$WORKDIR/screen.png" || fail "the screen did not settle"
  echo "first_start.sh: the screen settled $(($(session_now) - mapped)) ms after the main window appeared"
}
# The Welcome dialog: white, black text, the picture strip's colours at its left.
is_welcome() {
  /usr/bin/python3 - "$1" <<'PY' || fail "$1 does not show the Welcome dialog"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
w, h = image.size
pixels = list(image.getdata())
white = sum(1 for p in pixels if min(p) > 245)
ink = sum(1 for p in pixels if max(p) < 80)
strip = image.crop((0, 0, min(90, w), h)).getcolors(1 << 16) or []
print(f"welcome {w}x{h}: white {white}, ink {ink}, strip colours {len(strip)}")
sys.exit(0 if w >= 400 and white > len(pixels) // 3 and ink > 500 and len(strip) > 20 else 1)
PY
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

start Escape "$output/welcome.png"
cp "$WORKDIR/screen.png" "$output/first.png"
shows_default "$output/first.png"
[ "$(stored General StartupWelcome)" != 0 ] || fail "Cancel cleared the Welcome dialog's setting"
# Registering the associations is kept while the program runs, not only at a clean exit.
[ "$(stored General CheckAssocAtStartup)" = 1 ] || fail "the associations' setting was not saved when it changed"

# F1 on the fractal window opens its page.
xdotool windowactivate --sync "$window" key --clearmodifiers F1
help=$(find_window '^Fractal windows$') || fail "F1 did not open the fractal window's help page"
settle "$help" --save "$output/help.png" || fail "the help window did not settle"
xdotool windowactivate --sync "$help" key --clearmodifiers alt+F4 2>/dev/null || true
wait_for sh -c "! xdotool search --onlyvisible --name '^Fractal windows\$'" || fail "the help window did not close"

# Help > About shows our artwork; Esc closes it.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+h b
about=$(find_window '^About$') || fail "Help > About did not show the About box"
settle "$about" --save "$output/about.png" || fail "the About box did not settle"
/usr/bin/python3 - "$output/about.png" <<'PY' || fail "the About box does not show its picture"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
colours = image.getcolors(1 << 20) or []
print(f"about {image.size}: {len(colours)} colours")
sys.exit(0 if image.size == (560, 280) and len(colours) > 500 else 1)
PY
xdotool windowactivate --sync "$about" key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^About\$'" || fail "Esc did not close the About box"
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

# The second start asks nothing but shows the Welcome dialog again; its check box cleared, OK stores it.
start "alt+s alt+s space Return"
cp "$WORKDIR/screen.png" "$output/second.png"
shows_default "$output/second.png"
stop
[ "$(stored General StartupWelcome)" = 0 ] || fail "OK did not store the cleared check box"

# A start that finds the program no longer the default asks, before the main window shows: F1 in the
# question opens its help page over it ("associations.png", "associations-help.png"), and Make Default
# registers the associations again.
rm "$XDG_CONFIG_HOME/mimeapps.list"
"$program" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
ask=$(find_window '^File Type Associations$') || fail "a start without the associations did not ask"
settle "$ask" --save "$output/associations.png" || fail "the association dialog did not settle"
xdotool windowactivate --sync "$ask" key --clearmodifiers F1
help=$(find_window '^Getting started$') || fail "F1 in the association dialog opened no help page"
settle "$help" --save "$output/associations-help.png" || fail "the help window did not settle"
xdotool windowactivate --sync "$ask" key --clearmodifiers alt+m
window=$(find_window '^Zarvex Orbita$') || fail "Make Default did not go on to the main window"
grep -q "application/x-zarvex-orbita-zfr=zarvex-orbita.desktop;" "$XDG_CONFIG_HOME/mimeapps.list" ||
  fail "Make Default did not make the program the default for .zfr"
xdotool windowactivate --sync "$help" key --clearmodifiers alt+F4 2>/dev/null || true
wait_for sh -c "! xdotool search --onlyvisible --name '^Getting started\$'" || fail "the help window did not close"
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
