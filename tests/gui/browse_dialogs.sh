#!/usr/bin/env bash
# The browser's dialogs in Zv5, on a private Xvfb display with openbox:
# - New Fractal (Ctrl+N, "NewAction" 0) opens "Select Formula" in the formula folder; picking a file and
#   then its entry by double clicks opens a fractal window with that formula (one click on the entry
#   shows its preview);
# - Save Parameters (Ctrl+A) opens "Save Parameter Set" in the parameter folder; "Documents.zpr" typed
#   in the File name box saves into that folder;
# - File > Browse (Ctrl+B) opens a browser window showing the library of parameter files;
# - a parameter set whose formula file is missing: the Missing Formula dialog's "Look for the formula on
#   your computer" opens "Select replacement for ..." in the formula folder; a path typed in the
#   location box shows a file in another folder, and its entry opens the set with that formula.
# Screenshots go to OUTPUT_DIR; those of the dialogs are checked by check_shots.py browse-dialog.
#
#   tests/gui/browse_dialogs.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=browse_dialogs.sh
. "$here/fractal_session.sh"

formulas="$docs" params="$WORKDIR/params" other="$WORKDIR/other"
mkdir -p "$params" "$other"
printf 'Lost {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n' >"$other/Found.zfm"
cat >"$params/lost.zpr" <<PAR
Whole {
fractal:
  title="Lost Formula" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Found.zfm" entry="Lost" maxiter=64 percheck=0
}
PAR
"$driver" config-set Folder Parameter "$params" >/dev/null
"$driver" config-set Fractal NewAction 0 >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null

. "$here/browse_helpers.sh"

# ---- New Fractal picks a formula in the browse dialog.
start
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+n
wait_value dialog "Select Formula" "New Fractal showed no browse dialog"
wait_value browse.path "$formulas" "the open dialog did not start in the formula folder"
# The list in the Details style, which the later dialogs keep: lines of text for the shot checks
# (thumbnails have a test of their own).
details_style
dialog_shot new-fractal check
open_item Builtin.zfm
wait_value browse.path "$formulas/Builtin.zfm" "a double click did not show the file's entries"
# One click on the entry shows the formula's picture below the list.
read -r ix iy <<<"$(item_centre Mandelbrot)"
xdotool mousemove "$ix" "$iy" click 1
wait_value browse.preview 120x90 "selecting the formula showed no preview"
dialog_shot formula-preview
open_item Mandelbrot
wait_value windows 1 "picking the entry opened no fractal window"
[ -z "$(value dialog)" ] || fail "the browse dialog stayed open"
awk -F'\t' '$1 == "fractal" { print $4 }' "$probe" | grep -qx "$formulas/Builtin.zfm:Mandelbrot" ||
  fail "the new window does not use the picked formula"
settle --save "$output/new-window.png" >/dev/null || fail "the screen did not settle"

# ---- Save Parameters starts in the parameter folder; a typed name saves there.
window=$(find_window '^Zarvex Orbita')
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+a
wait_value dialog "Save Parameter Set" "Ctrl+A showed no save dialog"
wait_value browse.path "$params" "the save dialog did not start in the parameter folder"
dialog_shot save-dialog check
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "Documents.zpr"
xdotool key --clearmodifiers Return
wait_for test -f "$params/Documents.zpr" || fail "typing Documents.zpr did not save into the folder shown"
[ ! -e "$HOME/Documents.zpr" ] || fail "Documents.zpr went to the home folder"
wait_value dialog "" "the save dialog stayed open"

# ---- Ctrl+A again: the dialog opens at the window's parameter file.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+a
wait_value dialog "Save Parameter Set" "Ctrl+A showed no save dialog"
wait_value browse.path "$params/Documents.zpr" "the save dialog did not start at the window's parameter file"
xdotool key --clearmodifiers Escape
wait_value dialog "" "Escape kept the save dialog"

# ---- File > Browse opens the browser window on the library of parameter files.
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+b
browser_in() { awk -F'\t' '$1 == "browser" { print $3 }' "$probe" | grep -qx "$1"; }
wait_for browser_in "$params" ||
  fail "the browser window did not open in the parameter folder"
settle --save "$output/browser-window.png" >/dev/null || fail "the screen did not settle"
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true

# ---- The Missing Formula dialog's "Look for" finds the formula in another folder.
# The set is the default parameter set, opened at start-up.
"$driver" config-set Fractal DefaultFile "$params/lost.zpr" >/dev/null
"$driver" config-set Fractal DefaultEntry Whole >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null
start
wait_value dialog "Missing Formula" "the missing formula was not asked about"
xdotool key --clearmodifiers alt+l
look_for_chosen() {
  awk -F'\t' '$1 == "button" && $2 == "&Look for the formula on your computer" { print $4 }' "$probe" | grep -qx 1
}
wait_for look_for_chosen || fail "Alt+L did not choose Look for"
xdotool key --clearmodifiers Return
wait_value browse.path "$formulas" "the replacement dialog did not start in the formula folder"
case "$(value dialog)" in
  "Select replacement for "*Found.zfm*) ;;
  *) fail "the replacement dialog is called '$(value dialog)'" ;;
esac
dialog_shot look-for check
read -r x y w h <<<"$(value browse.location)"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$other/Found.zfm"
xdotool key --clearmodifiers Return
wait_value browse.path "$other/Found.zfm" "the typed path was not shown"
open_item Lost
wait_value windows 1 "the parameter set did not open with the replacement"
awk -F'\t' '$1 == "fractal" { print $4 }' "$probe" | grep -qx "$other/Found.zfm:Lost" ||
  fail "the set does not use the formula found in the other folder"
settle --save "$output/replaced.png" >/dev/null || fail "the screen did not settle"
echo "$script: passed"
