#!/usr/bin/env bash
# Drives the Missing Formula and Warnings dialogs with the keyboard on a private Xvfb display with a
# window manager (openbox), at scale 1 or 2, as a user would after opening a parameter set:
# 1. Missing Formula, with three files that hold the formula in a formula folder made here: once the
#    search is done the screenshot is checked (check_load_dialogs.py); Tab goes list, choices, OK,
#    Cancel and back to the list; Alt+L, Alt+D and Alt+T set their choices; Escape cancels (code 4).
# 2. Missing Formula again: Alt+U and Enter use the first match, the one in the deepest subfolder.
# 3. Warnings with five lines, one long: screenshot checked; Tab goes list, OK; Enter closes it.
# Screenshots go to OUTPUT_DIR as missing-Nx.png and warnings-Nx.png.
#
#   tests/gui/load_dialogs.sh OUTPUT_DIR 1|2 DEMO
set -euo pipefail
output="$1" scale="$2" demo="$3"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
state="$workdir/state"
fail() {
  echo "load_dialogs.sh (${scale}x): $*" >&2
  [ -f "$state" ] && sed 's/^/  state: /' "$state" >&2
  [ -f "$workdir/demo.log" ] && sed 's/^/  demo: /' "$workdir/demo.log" >&2
  exit 1
}
# Waits for the Nth line of the state file that matches a pattern.
wait_line() { wait_for sh -c "[ \$(grep -c -- '$1' '$state') -ge ${2:-1} ]" || fail "no '$1' (${2:-1}) in the state"; }

# The formula folder: the entry in a subfolder two levels down, in a subfolder and at the top, with a
# long file name and a file without it.
formulas="$workdir/formulas"
mkdir -p "$formulas/sub" "$formulas/Contributed/Older"
entry=$'Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n'
deepest="$formulas/Contributed/Older/Collected formulas of several authors, revised.zfm"
printf '%s' "$entry" >"$deepest"
printf '%s' "$entry" >"$formulas/sub/A.zfm"
printf 'Other {\r\n}\r\n%s' "$entry" >"$formulas/B.zfm"
printf 'Other {\r\n}\r\n' >"$formulas/C.zfm"

start_session 1280x800

QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb "$demo" "$formulas" "$state" >"$workdir/demo.log" 2>&1 &
pids+=($!)

# The window titled $3, once the state has its $2-th "shown $1" line: activated, its id printed.
window() {
  wait_line "^shown $1 " "$2"
  local id=""
  id=$(find_window "^$3\$") || fail "no visible window '$3'"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  echo "$id"
}
# The last focus line of the state is $1.
focused() { wait_for sh -c "grep '^focus ' '$state' | tail -n1 | grep -qx 'focus $1'" || fail "focus is not on $1"; }
# Checks a screenshot of the whole screen against the last description of dialog $1 in the state.
check() {
  settle --save "$output/$1-${scale}x.png" || fail "the screen did not settle"
  awk -v d="$1" '$1 == "shown" { keep = ($2 == d); lines = "" } keep { lines = lines $0 "\n" } END { printf "%s", lines }' \
    "$state" >"$workdir/$1.rect"
  /usr/bin/python3 "$here/check_load_dialogs.py" "$output/$1-${scale}x.png" "$workdir/$1.rect" "$scale" \
    "$(xwininfo -id "$2" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /Width/ { w = $NF } /Height/ { h = $NF } END { print x, y, w, h }')" \
    || fail "the $1 dialog does not look right (see $output/$1-${scale}x.png)"
}
mkdir -p "$output"

# 1. The first Missing Formula dialog, once the search found the three files.
id=$(window missing 1 "Missing Formula")
grep -qx 'search 3' "$state" || fail "the search did not find the three files"
focused QTreeWidget
check missing "$id"
for next in Use OK Cancel QTreeWidget; do
  xdotool key Tab
  focused "$next"
done
checks=0
for key in l d t; do
  xdotool key "alt+$key"
  wait_line '^checked ' $((checks += 1))
  choice=$(grep '^checked ' "$state" | tail -n1 | cut -d' ' -f2)
  grep -qx "mnemonic $choice $key" "$state" || fail "Alt+$key set $choice"
done
xdotool key Escape
wait_line '^result missing 4 -$'

# 2. Again: the first match, the deepest one, is taken with Alt+U and Enter.
window missing 2 "Missing Formula" >/dev/null
xdotool key alt+u
focused Use
xdotool key Return
wait_line '^result missing 0 '
grep -qxF "result missing 0 $deepest" "$state" || fail "the file taken is not the one in the deepest subfolder"

# 3. Warnings.
id=$(window warnings 1 "Warnings")
focused QListWidget
check warnings "$id"
xdotool key Tab
focused OK
xdotool key Tab
focused QListWidget
xdotool key Return
wait_line '^result warnings 1$'
