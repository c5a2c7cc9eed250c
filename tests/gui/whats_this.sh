#!/usr/bin/env bash
# The "?" button of a docked tool window's caption in Zv5, on a private Xvfb display with openbox: "?"
# of the Fractal Mode window, then its Select button, pops up that button's help text beside the mouse
# and ends What's This mode without switching the mode; Escape closes the popup. "?" of the Fractal Properties window, then its
# Add button (a control with no help of its own), opens the help window at that tool window's part of
# the workspace page. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/whats_this.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=whats_this.sh
. "$here/fractal_session.sh"
open_default_set_at_start

# The "?" of a docked panel's caption: 36 pixels from its right edge, 3 from its top, 16 square.
help_button() {  # CLASS
  read -r px py pw _ <<<"$(value "tool.$1")"
  echo "$((px + pw - 36 + 8)) $((py + 3 + 8))"
}
centre() {  # KEY
  read -r x y w h _ <<<"$(value "$1")"
  echo "$((x + w / 2)) $((y + h / 2))"
}
# The "?" of the tool window, then What's This mode.
enter_whats_this() {  # CLASS
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(help_button "$1") click 1
  wait_value whatsthis 1 "the \"?\" of $1 did not start What's This mode"
}
# Whether the screenshot's rectangle holds a text: some pixels far darker than most of it.
has_text() {  # SHOT X Y W H
  /usr/bin/python3 - "$@" <<'PY'
import sys
from PIL import Image
shot, (x, y, w, h) = sys.argv[1], map(int, sys.argv[2:6])
pixels = list(Image.open(shot).convert("L").crop((x, y, x + w, y + h)).getdata())
background = sorted(pixels)[len(pixels) // 2]
dark = sum(1 for p in pixels if p < background - 100)
print(f"{shot}: {dark} text pixels of {len(pixels)}")
sys.exit(0 if dark > 40 else 1)
PY
}

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"
wait_for value modebutton.SelectButton || fail "the Fractal Mode window shows no Select button"
wait_for value fractaltool.AddButton || fail "the Fractal Properties window shows no Add button"
settled_shot start

# A control with a popup topic: the Fractal Mode window's Select button.
enter_whats_this TModeToolForm
# shellcheck disable=SC2046
xdotool mousemove --sync $(centre modebutton.SelectButton) click 1
wait_for value helppopup || fail "the Select button showed no popup help"
wait_value whatsthis 0 "the popup help did not end What's This mode"
popup_text=$(awk -F'\t' '$1 == "helppopup" { print $3 }' "$probe")
case "$popup_text" in
  "Select mode (F6):"*) ;;
  *) fail "the popup shows '$popup_text', not the Select button's help" ;;
esac
settled_shot popup
read -r x y w h <<<"$(value helppopup)"
has_text "$output/popup.png" "$x" "$y" "$w" "$h" || fail "the popup shows no text"
xdotool key Escape
wait_for sh -c "! grep -q '^helppopup' '$probe'" || fail "Escape did not close the popup"
wait_value mode 0 "the click for help changed the fractal window's mode"

# A control without help of its own: the Fractal Properties window's Add button shows its window's page.
layers=$(value layers)
enter_whats_this TFractalToolForm
# shellcheck disable=SC2046
xdotool mousemove --sync $(centre fractaltool.AddButton) click 1
wait_for value helppage || fail "the Add button opened no help page"
case "$(value helppage)" in
  */help/Html/workspace/workspace.html#TFractalToolForm) ;;
  *) fail "the help window shows '$(value helppage)', not the Fractal Properties part of the workspace page" ;;
esac
wait_value whatsthis 0 "the help page did not end What's This mode"
wait_value layers "$layers" "the click for help added a layer"
help=$(find_window '^The workspace$') || fail "no help window shows"
settle "$help" --save "$output/page.png" >/dev/null || fail "the help window did not settle"
read -r hw hh < <(xwininfo -id "$help" | awk '/^  Width/ { w = $2 } /^  Height/ { h = $2 } END { print w, h }')
has_text "$output/page.png" 0 0 "$hw" "$hh" || fail "the help window shows no text"
echo "whats_this.sh: passed"
