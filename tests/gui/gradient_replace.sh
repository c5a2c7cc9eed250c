#!/usr/bin/env bash
# The fractal window's gradient pop-up in Zv5, on a private Xvfb display with openbox: a right click on
# the picture, Gradient > Replace, opens the browse dialog "Select Gradient" in the gradient folder; the
# file's entries show with a preview of the selected gradient, and a double click on one replaces the
# layer's gradient, which the picture then shows. Screenshots go to OUTPUT_DIR; the dialog's are checked
# by check_shots.py browse-dialog, the replaced picture by check_shots.py one-hue.
#
#   tests/gui/gradient_replace.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=gradient_replace.sh
. "$here/fractal_session.sh"
. "$here/browse_helpers.sh"

gradients="$WORKDIR/gradients"
mkdir -p "$gradients"
# Two gradients of one colour each: pure red, and green.
cat >"$gradients/Plain.zgr" <<'GRD'
Red {
gradient:
  title="All Red" smooth=no index=0 color=4294901760
opacity:
  smooth=no index=0 opacity=255
}

Green {
gradient:
  title="All Green" smooth=no index=0 color=4278255360
opacity:
  smooth=no index=0 opacity=255
}
GRD
"$driver" config-set Folder Gradient "$gradients" >/dev/null
open_default_set_at_start
start
wait_value windows 1 "the default set did not open"
wait_value calculating 0 "the picture was not calculated"
settle --save "$output/before.png" >/dev/null || fail "the screen did not settle"
before=$(value gradient)

# The pop-up's Gradient submenu, then Replace, by their keys.
read -r x y w h <<<"$(value display)"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
settle --changed-from "$output/before.png" --save "$output/popup.png" >/dev/null || fail "no pop-up menu showed"
xdotool key --clearmodifiers g
settle --changed-from "$output/popup.png" --save "$output/submenu.png" >/dev/null || fail "no Gradient submenu showed"
xdotool key --clearmodifiers e
wait_value dialog "Select Gradient" "Replace showed no browse dialog"
wait_value browse.path "$gradients" "the dialog did not start in the gradient folder"
details_style
dialog_shot replace-dialog check

# The file's entries; one click shows the gradient's preview, a double click replaces.
open_item Plain.zgr
wait_value browse.path "$gradients/Plain.zgr" "a double click did not show the file's entries"
read -r ix iy <<<"$(item_centre Green)"
xdotool mousemove "$ix" "$iy" click 1
for _ in $(polls); do
  awk -F'\t' '$1 == "browse.preview" { print $2 }' "$probe" | grep -qx '[1-9][0-9]*x[1-9][0-9]*' && break
  sleep 0.1
done
awk -F'\t' '$1 == "browse.preview" { print $2 }' "$probe" | grep -qx '[1-9][0-9]*x[1-9][0-9]*' ||
  fail "selecting the gradient showed no preview"
dialog_shot replace-entries check
read -r px py pw ph <<<"$(awk -F'\t' '$1 == "browse.preview" { print $4 }' "$probe")"
/usr/bin/python3 "$here/check_shots.py" one-hue "$output/replace-entries.png" green "$px" "$py" "$pw" "$ph" ||
  fail "the preview does not show the green gradient"
open_item Green
wait_value dialog "" "the browse dialog stayed open"
wait_value gradient "1 00ff00" "the layer's gradient was not replaced (it was '$before')"
wait_value calculating 0 "the picture was not calculated again"
settle --changed-from "$output/before.png" --save "$output/replaced.png" >/dev/null ||
  fail "the picture did not change"
read -r x y w h <<<"$(value display)"
/usr/bin/python3 "$here/check_shots.py" one-hue "$output/replaced.png" green "$x" "$y" "$w" "$h" ||
  fail "the picture does not show the green gradient"
echo "$script: passed"
