#!/usr/bin/env bash
# Hints of pop-up menu items show in the main window's status bar, as the main menu's do, and leave it
# when the menu closes: the More menu of the Layer Properties window docked ("docked") and floating
# ("floating", closed by choosing an item), and the fractal window's own pop-up ("document"), on a
# private Xvfb display with openbox. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/popup_hints.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=popup_hints.sh
. "$here/fractal_session.sh"

whole_set "$docs/small.par" small 320 240 128
"$driver" zfr-write "$docs/small.par" Whole 320 240 "$docs/small.zfr" --formulas "$docs" >/dev/null

ZV_PROBE_FILE="$probe" "$program" "$docs/small.zfr" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title small "the fractal window did not open"
wait_value mainstatus " Completed" "the window did not complete"

copy_hint=" Copies the settings on this tab to the Clipboard."
# hover ITEM HINT SHOT: the mouse on the open menu's item; the status bar then shows its hint.
hover() {
  local x y w h
  wait_for sh -c "grep -q '^menuitem.$1	' '$probe'" || fail "the menu with '$1' did not open"
  read -r x y w h <<<"$(value "menuitem.$1")"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2))
  wait_value mainstatus "$2" "the hint of '$1' does not show in the status bar"
  settled_shot "$3"
}
more_menu() {  # opens the Layer Properties window's More menu
  local x y w h
  read -r x y w h <<<"$(value layertool.MenuButton)"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
closed() {  # WHAT: the menu is gone and the status bar shows the window's panels again
  wait_for sh -c "! grep -q '^menu	' '$probe'" || fail "the menu did not close ($1)"
  wait_value mainstatus " Completed" "the hint stays after the menu closed ($1)"
}

# Docked: the More menu, closed with Escape.
more_menu
hover "&Copy" "$copy_hint" docked
xdotool key Escape
closed "docked, Escape"

# The fractal window's pop-up: its Gradient submenu's hint.
read -r dx dy dw dh <<<"$(value display)"
xdotool mousemove --sync $((dx + dw / 2)) $((dy + dh / 2)) click 3
hover "&Gradient" " Contains commands to change the gradient of the active layer." document
for _ in $(polls); do grep -q '^menu	' "$probe" || break; xdotool key Escape; sleep 0.1; done
closed "document, Escape"

# Floating: the Layer Properties window torn off by its caption into the document area; its More menu
# closed by choosing Copy.
read -r px py _ <<<"$(value tool.TLayerToolForm)"
xdotool mousemove --sync $((px + 40)) $((py + 10)) mousedown 1 mousemove --sync 500 550 mousemove --sync 400 620 mouseup 1
find_window '^Layer Properties - ' >/dev/null || fail "the Layer Properties window did not float"
wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"layertool.MenuButton\" { print \$2 }' '$probe' | cut -d' ' -f1)\" -lt 900 ]" ||
  fail "the floating window's More button is not in the document area"
more_menu
hover "&Copy" "$copy_hint" floating
read -r x y w h <<<"$(value "menuitem.&Copy")"
xdotool click 1
closed "floating, an item chosen"
