#!/usr/bin/env bash
# An eyedropper pick for a parameter row of the Layer Properties window, on a private Xvfb display with
# openbox: the row's box on the Formula tab is focused, the pick started by the eyedrop bar's button or by
# Ctrl+Shift+E, and a click into the fractal window writes the real part of the location under the mouse
# into the value as one undo step "Bailout" -- with the window docked and floating as a window of its own
# (both ways each), where the click also activates the main window. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/layer_tool_pick.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=layer_tool_pick.sh
. "$here/fractal_session.sh"

cat >"$docs/Knob.zfm" <<'ZFM'
Knob {
init:
  z = 0
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= @bail
default:
  float param bail
    caption = "Bailout"
    default = 4.0
  endparam
}
ZFM
cat >"$docs/knob.zpr" <<'PAR'
Knob {
fractal:
  title="knob" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Knob.zfm" entry="Knob" maxiter=64 percheck=0
}
PAR
"$driver" zfr-write "$docs/knob.zpr" Knob 320 240 "$docs/knob.zfr" --formulas "$docs" >/dev/null

ZV_PROBE_FILE="$probe" "$program" "$docs/knob.zfr" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title knob "the fractal window did not open"
wait_value mainstatus " Completed" "the window did not complete"

row_text() { awk -F'\t' '$1 == "layertool.floatrow" { print $3 }' "$probe"; }
click_at() {  # KEY: a click into the middle of the probe's rectangle
  local x y w h
  read -r x y w h _ <<<"$(value "$1")"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
wait_for sh -c "grep -q '^layertool.tab.Formula	' '$probe'" || fail "Layer Properties shows no Formula tab"
click_at layertool.tab.Formula
wait_for sh -c "grep -q '^layertool.floatrow	' '$probe'" || fail "the Formula tab shows no real-number row"

# pick HOW WHERE: focuses the row, starts the pick by the eyedrop bar's button ("button") or by its keys
# ("keys"), and clicks into the fractal window; the value is written as one step.
pick() {
  local before history bx by bw bh dx dy dw dh index was
  history=$(value history)
  before=$(row_text)
  click_at layertool.floatrow
  # The eyedrop bar shows under the box once the box has the focus.
  wait_for sh -c "grep -q '^eyedropbar	' '$probe'" || fail "the row's box took no focus ($1, $2)"
  if [ "$1" = keys ]; then
    xdotool key --clearmodifiers ctrl+shift+e
  else
    # The bar's Eyedropper button is the right one of its two.
    read -r bx by bw bh <<<"$(value eyedropbar)"
    xdotool mousemove --sync $((bx + bw - 11)) $((by + bh / 2)) click 1
  fi
  wait_for sh -c "grep -q '^eyedrop	2 ' '$probe'" || fail "no pick started by $1 ($2): $(value eyedrop)"
  # Each pick at another column, so that each writes another value.
  picks=$((picks + 1))
  read -r dx dy dw dh <<<"$(value display)"
  xdotool mousemove --sync $((dx + dw * picks / 6)) $((dy + dh / 2))
  settled_shot "pick-$2-$1"
  xdotool click 1
  wait_for sh -c "grep -q '^eyedrop	0 ' '$probe'" || fail "the click did not end the pick ($1, $2)"
  probe_turns 2
  [ "$(value step)" = "Bailout" ] || fail "the pick ($1, $2) wrote no step 'Bailout': step '$(value step)'"
  read -r index count <<<"$(value history)"
  read -r was _ <<<"$history"
  [ "$index" = $((was + 1)) ] || fail "the pick ($1, $2) made no one undo step: history $(value history), was $history"
  [ "$(row_text)" != "$before" ] || fail "the row's box still shows $before after the pick ($1, $2)"
}

picks=0
pick button docked
pick keys docked

# The window torn off by its caption into the lower part of the document area, clear of the fractal
# window.
read -r px py _ <<<"$(value tool.TLayerToolForm)"
xdotool mousemove --sync $((px + 40)) $((py + 10)) mousedown 1 mousemove --sync 500 550 mousemove --sync 450 600 mouseup 1
floating=$(find_window '^Layer Properties - ') || fail "the Layer Properties window did not float"
wait_for sh -c "grep -q '^floating.TLayerToolForm	.* 1\$' '$probe'" || fail "the probe does not see the window float"
# The row's box in the floating window, in the document area's lower part.
wait_for sh -c "[ \"\$(awk -F'\t' '\$1 == \"layertool.floatrow\" { print \$2 }' '$probe' | cut -d' ' -f1)\" -lt 900 ]" ||
  fail "the floating window shows no real-number row"

# The window manager has given the new window the focus before the user clicks into it.
xdotool windowactivate --sync "$floating" 2>/dev/null || true
wait_active "$floating" || fail "the floating window did not become the active one"
# The bar's button first, while the window has just been made active: a click on the bar must leave
# the focus in the box.
pick button floating
pick keys floating
echo "picks written docked and floating"
