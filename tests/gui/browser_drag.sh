#!/usr/bin/env bash
# Drags with the mouse in Zv5 (the browser host's probe), on a private Xvfb display with openbox. Each
# drag is pressed, moved in small steps and released with xdotool, as a hand would.
# MODE editor: a formula editor showing one file and the browser window side by side. A parameter file
#   dragged from the browser's folder onto the editor's text replaces the text with that file, caret at
#   its start (shot "file-dropped"); an entry of a formula file dragged from the browser's view of that
#   file replaces it again, caret on the entry's first line (shot "entry-dropped"). The editor stays one
#   window and keeps no text of the files before. Over the editor each drag shows the copy cursor: another
#   window takes a copy.
# MODE render: three paused jobs in the Render to Disk window; a row dragged onto the first row moves
#   its job to the front of the queue (shot "reordered"); a fractal file dragged from the browser onto
#   the list opens the render dialog for it, and OK queues a job that renders the file's image and
#   leaves the list (shot "fractal-dropped").
# MODE list: the browser window's Details list, whose header stands above its rows. A file dropped on
#   the row of a folder, with the move cursor over it, goes into that folder and no other: one.zpr on
#   "Beta" (shot "dropped-beta"), two.zpr on "Alpha"; in the Thumbnails style four.zpr on "Delta" (shot
#   "dropped-thumbnails"), in the List style five.zpr on "Gamma" (shot "dropped-list"); then, in Details
#   again, three.zpr dragged from a second browser window onto "Gamma" in the first (shot
#   "dropped-gamma").
# MODE scroll: a screen of 800 x 600 and a library of 120 folders. The List style scrolls to its last
#   folder with the wheel (shots "list-style", "list-scrolled"); a folder dragged near the bottom edge of
#   the tree, the Details list and the Small Icons view and held there scrolls each further while it
#   rests, and Escape ends the drag with nothing moved (shots "held-tree", "held-details", "held-icons").
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/browser_drag.sh OUTPUT_DIR editor|render|list|scroll PROGRAM ZVDRIVER
set -euo pipefail
output="$1" mode="$2" program="$3" driver="$4"
here=$(cd "$(dirname "$0")" && pwd)
script=browser_drag.sh
# The session's screen size, read by fractal_session.sh.
if [ "$mode" = scroll ]; then export SESSION_WIDTH=800 SESSION_HEIGHT=600; fi
. "$here/fractal_session.sh"

# The browser shows the library folder "lib": few items, all in the list's first row.
lib="$WORKDIR/lib"
mkdir -p "$lib"
cat >"$lib/Shapes.zfm" <<'ZFM'
Quartic {
; z^4 + c
init:
  z = 0
loop:
  z = sqr(sqr(z)) + #pixel
bailout:
  |z| <= 4
}
Tricorn {
init:
  z = 0
loop:
  z = sqr(conj(z)) + #pixel
bailout:
  |z| <= 4
}
ZFM
cat >"$docs/Notes.zfm" <<'ZFM'
Notes {
init:
  z = #pixel
loop:
  z = sqr(z) - 1
bailout:
  |z| <= 16
}
ZFM
whole_set "$lib/quick.zpr" "Quick" 64 48 32
if [ "$mode" = list ]; then
  mkdir -p "$lib/Alpha" "$lib/Beta" "$lib/Gamma" "$lib/Delta" "$lib/Source"
  for name in one two four five; do whole_set "$lib/$name.zpr" "$name" 64 48 32; done
  whole_set "$lib/Source/three.zpr" "three" 64 48 32
fi
if [ "$mode" = scroll ]; then
  for i in $(seq 1000 1119); do mkdir "$lib/Folder $i"; done
fi
if [ "$mode" = render ]; then
  "$driver" zfr-write "$lib/quick.zpr" Whole 64 48 "$lib/quick.zfr" --formulas "$docs" >/dev/null
fi
# The browser window opens on the library; nothing opens at start-up.
"$driver" config-set Folder Parameter "$lib" >/dev/null
"$driver" config-set Folder Export "$WORKDIR/out" >/dev/null
"$driver" config-set General StartupAction 0 >/dev/null

rect_of() {  # KEY FIELD: the FIELD-th tab-separated field of the probe's line KEY
  awk -F'\t' -v key="$1" -v field="$2" '$1 == key { print $field; exit }' "$probe" 2>/dev/null
}
# The centre of the browser window's list item NAME.
window_item() {
  awk -F'\t' -v name="$1" '$1 == "window.item" && $2 == name { split($3, r, " "); print int(r[1] + r[3] / 2), int(r[2] + r[4] / 2); exit }' "$probe"
}
editor_field() { rect_of editor "$1"; }
start() {
  ZV_PROBE_FILE="$probe" "$program" "$@" >>"$WORKDIR/program.log" 2>&1 &
  pids+=($!)
  main=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
  wait_for test -s "$probe" || fail "the program writes no probe"
}
# view_style LETTER STYLE NAME: the browser window's style from its View button's menu.
view_style() {
  local x y w h
  read -r x y w h <<<"$(value window.viewbutton)"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  wait_for grep -qx "popup.item	Browser.View.$3" "$probe" || fail "the View button showed no menu"
  xdotool key --clearmodifiers "$1"
  wait_value window.style "$2" "the View menu did not switch to $3"
}
# drag FROM_X FROM_Y TO_X TO_Y: presses at the first point, moves until the program has started its
# drag, then in steps to the second point, where the release drops. Qt's drag follows the pointer's
# motion events; each step waits until the program has come round its event loop, so no motion is
# folded into the next and the target has seen the pointer over it before the release.
# start_drag X Y: presses there and moves until the program has started its drag.
start_drag() {
  local step
  # Without --sync, which waits for a motion that never comes when the pointer is already there.
  xdotool mousemove "$1" "$2"
  probe_turns 1
  xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $(($1 + 3 * step)) $(($2 + 3 * step))
    probe_turns 1
    [ "$(value drag)" = 1 ] && break
  done
  [ "$(value drag)" = 1 ] || { xdotool mouseup 1; fail "pressing and moving from $1 $2 started no drag"; }
}
# With CURSOR, the pointer over the target shows the cursor of that name before the release.
cursor_named() { /usr/bin/python3 "$here/check_cursor.py" named "$1"; }
drag() {  # FROM_X FROM_Y TO_X TO_Y [CURSOR]
  local x0=$1 y0=$2 x1=$3 y1=$4 cursor=${5:-} step
  start_drag "$x0" "$y0"
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --sync $((x0 + (x1 - x0) * step / 10)) $((y0 + (y1 - y0) * step / 10))
    probe_turns 1
  done
  # A last small move over the target, seen before the release.
  xdotool mousemove --sync $((x1 + 2)) $((y1 + 1))
  probe_turns 2
  if [ -n "$cursor" ] && ! wait_for cursor_named "$cursor"; then
    xdotool key Escape mouseup 1
    fail "the cursor over the target is $(/usr/bin/python3 "$here/check_cursor.py" show), not $cursor"
  fi
  xdotool mouseup 1
}

open_browser() {
  xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+b
  wait_value window.path "$lib" "File > Browse did not show the parameter folder"
  # Every kind of file: Ctrl+T opens the file type box, whose first item is "All Files".
  xdotool key --clearmodifiers ctrl+t
  wait_value popup QComboBoxPrivateContainer "Ctrl+T did not open the file type box"
  xdotool key --clearmodifiers Home Return
  wait_value window.filter "All Files" "the browser does not show all files"
}

if [ "$mode" = list ]; then
  . "$here/browse_helpers.sh"
  start
  open_browser
  details_style window
  lists() { [ -n "$(window_item "$1")" ]; }
  # drop_on_folder FILE FOLDER FROM: FILE, listed from the folder FROM, dragged onto the row of the
  # library's folder FOLDER, lands in that folder and in no other.
  drop_on_folder() {
    local from=$3
    wait_for lists "$1" || fail "the browser does not list $1"
    wait_for lists "$2" || fail "the browser does not list $2"
    # shellcheck disable=SC2046
    drag $(window_item "$1") $(window_item "$2") dnd-move
    wait_value drag 0 "the drag did not end at the release"
    wait_for test -e "$lib/$2/$1" ||
      fail "$1 dropped on the row of $2 is not in $2: $(cd "$lib" && find . -name "$1")"
    [ ! -e "$from/$1" ] || fail "$1 is still where it was dragged from"
    for other in Alpha Beta Gamma Delta; do
      [ "$other" = "$2" ] || [ ! -e "$lib/$other/$1" ] || fail "$1 dropped on $2 went into $other"
    done
    wait_for sh -c "! grep -q '^window.item	$1	' '$probe'" || fail "the list still shows $1 after the drop"
  }
  drop_on_folder one.zpr Beta "$lib"
  settled_shot dropped-beta
  drop_on_folder two.zpr Alpha "$lib"
  # The icon view of the other styles, its items in rows (Thumbnails) or in columns (List).
  view_style t 0 Thumbnails
  drop_on_folder four.zpr Delta "$lib"
  settled_shot dropped-thumbnails
  view_style l 3 List
  drop_on_folder five.zpr Gamma "$lib"
  settled_shot dropped-list
  details_style window
  # A second window (File > Duplicate) in the folder Source; the first back in the library: Backspace
  # goes up.
  # shellcheck disable=SC2046
  xdotool mousemove $(window_item Source) click --repeat 2 --delay 80 1
  wait_value window.path "$lib/Source" "a double click did not open the folder Source"
  xdotool key --clearmodifiers ctrl+d
  two_windows() { [ "$(grep -c '^browser	' "$probe")" = 2 ]; }
  wait_for two_windows || fail "Ctrl+D did not open a second browser window"
  shows_path() { grep -qx "window.path	$1" "$probe"; }
  # The first window takes the keys again: it goes up to the library.
  xdotool key --clearmodifiers alt+w
  wait_value popup QMenu "Alt+W opened no Window menu"
  xdotool key h
  tiled() { [ "$(awk -F'	' '$1 == "window.listrect" { print $2 }' "$probe" | sort -u | wc -l)" = 2 ]; }
  wait_for tiled || fail "Tile Horizontal did not show both browser windows"
  # The window whose list is on top goes up to the library.
  read -r lx ly _ <<<"$(awk -F'	' '$1 == "window.listrect" { print $2 }' "$probe" | sort -t' ' -k2,2n | head -1)"
  xdotool mousemove $((lx + 5)) $((ly + 40)) click 1
  probe_turns 2
  xdotool key --clearmodifiers BackSpace
  wait_for shows_path "$lib" || fail "Backspace did not take a window up to the library"
  wait_for shows_path "$lib/Source" || fail "no window shows the folder Source"
  settled_shot two-windows
  drop_on_folder three.zpr Gamma "$lib/Source"
  settled_shot dropped-gamma
  echo "$script: passed"
  exit 0
fi

if [ "$mode" = scroll ]; then
  . "$here/browse_helpers.sh"
  start
  open_browser
  # scroll_field KEY N: the N-th number of the probe's line KEY (horizontal value and maximum, vertical).
  scroll_field() { value "window.$1" | cut -d' ' -f"$2"; }
  view_style l 3 List
  scrolls() { [ "$(scroll_field listscroll 2)" -gt 0 ] || [ "$(scroll_field listscroll 4)" -gt 0 ]; }
  wait_for scrolls || fail "the List style of 120 folders has no scroll range: $(value window.listscroll)"
  settled_shot list-style
  read -r lx ly lw lh <<<"$(value window.listrect)"
  xdotool mousemove $((lx + lw / 2)) $((ly + lh / 2))
  last_shows() {
    local at
    at=$(window_item "Folder 1119")
    [ "$(scroll_field listscroll 1)" = "$(scroll_field listscroll 2)" ] && [ -n "$at" ] &&
      [ "${at% *}" -ge "$lx" ] && [ "${at% *}" -lt $((lx + lw)) ]
  }
  for _ in $(seq 40); do
    last_shows && break
    xdotool click 5
    probe_turns 1
  done
  last_shows || fail "the wheel did not scroll the List style to its last folder: $(value window.listscroll)"
  settled_shot list-scrolled

  # hold_near_bottom KEY RECT SHOT: a folder dragged from the list's first row to 10 pixels above the
  # bottom of RECT and held there scrolls the view of KEY, and goes on scrolling while it rests; Escape
  # ends the drag.
  hold_near_bottom() {
    local x y w h x0 y0 start first
    read -r x y w h <<<"$(value "window.$2")"
    read -r x0 y0 <<<"$(window_item "Folder 1000")"
    start=$(scroll_field "$1" 3)
    [ "$start" -lt "$(scroll_field "$1" 4)" ] || fail "$1 is at its end before the drag: $(value "window.$1")"
    start_drag "$x0" "$y0"
    xdotool mousemove --sync $((x + w / 2)) $((y + h / 2))
    probe_turns 1
    xdotool mousemove --sync $((x + w / 2)) $((y + h - 10))
    probe_turns 1
    moved() { [ "$(scroll_field "$1" 3)" -gt "$start" ]; }
    wait_for moved "$1" || { xdotool key Escape mouseup 1; fail "a drag held near the bottom of $2 did not scroll it"; }
    first=$(scroll_field "$1" 3)
    further() { [ "$(scroll_field "$1" 3)" -gt "$first" ]; }
    wait_for further "$1" || { xdotool key Escape mouseup 1; fail "a drag resting near the bottom of $2 did not go on scrolling"; }
    settled_shot "$3"
    xdotool key Escape
    wait_value drag 0 "Escape did not end the drag"
    xdotool mouseup 1
  }
  view_style d 4 Details
  hold_near_bottom treescroll treerect held-tree
  hold_near_bottom listscroll listport held-details
  view_style m 2 SmallIcons
  hold_near_bottom listscroll listport held-icons
  for i in $(seq 1000 1119); do [ -d "$lib/Folder $i" ] || fail "Folder $i went from the library"; done
  echo "$script: passed"
  exit 0
fi

if [ "$mode" = editor ]; then
  start "$docs/Notes.zfm"
  wait_for sh -c "grep -q '^editor	Notes.zfm	' '$probe'" || fail "the formula editor did not open Notes.zfm"
  open_browser
  # The two windows one above the other: Window > Tile Horizontal.
  xdotool key --clearmodifiers alt+w
  wait_value popup QMenu "Alt+W opened no Window menu"
  before=$(editor_field 6)
  xdotool key h
  moved() { [ "$(editor_field 6)" != "$before" ]; }
  wait_for moved || fail "Tile Horizontal did not move the editor"
  wait_for window_item quick.zpr || fail "the browser does not list quick.zpr"
  settled_shot tiled
  read -r ex ey ew eh <<<"$(editor_field 6)"

  # drop_on_editor ITEM EDITOR_LINE WHAT SHOT PREVIOUS: the browser's ITEM dropped on the editor's text;
  # the probe then has EDITOR_LINE (title, file, caret, caret line) for the one editor window, and its
  # text area (shot SHOT) shows a new text.
  drop_on_editor() {
    # shellcheck disable=SC2046
    drag $(window_item "$1") $((ex + ew / 2)) $((ey + eh / 3)) dnd-copy
    wait_value drag 0 "the drag did not end at the release"
    wait_for grep -q "^$2	" "$probe" || fail "the editor does not show the dropped $3: $(grep '^editor' "$probe")"
    [ "$(grep -c '^editor	' "$probe")" = 1 ] || fail "the dropped $3 opened another editor window"
    settle --changed-from "$output/$5.png" --save "$output/$4.png" >/dev/null || fail "the editor did not draw the dropped $3"
    /usr/bin/python3 "$here/check_editor.py" loaded "$output/$4.png" "$output/$5.png" "$ex" "$ey" "$ew" "$eh" ||
      fail "the editor's text area does not show the dropped $3"
  }
  # A file of the browser's folder: the editor shows it, caret at its start.
  drop_on_editor quick.zpr "editor	quick.zpr	$lib/quick.zpr	0 0	Whole {" "parameter file" file-dropped tiled
  # An entry of a formula file, from the browser's view of the file: the editor shows the file, caret
  # at the entry's body, which starts on the line after its "{".
  # shellcheck disable=SC2046
  xdotool mousemove $(window_item Shapes.zfm) click --repeat 2 --delay 80 1
  wait_value window.path "$lib/Shapes.zfm" "a double click did not open Shapes.zfm in the browser"
  wait_for window_item Tricorn || fail "the browser does not list the entry Tricorn"
  drop_on_editor Tricorn "editor	Shapes.zfm	$lib/Shapes.zfm	10 0	init:" "entry" entry-dropped file-dropped
  echo "$script: passed"
  exit 0
fi

# ---- render: three jobs queued before the program starts, each paused as soon as it started; a
# paused job waits until it is started again, also after a restart.
system="$XDG_DATA_HOME/zarvex-orbita/System"
mkdir -p "$system"
for name in alpha beta gamma; do whole_set "$docs/$name.zpr" "$name" 64 48 1000000; done
i=0
for name in alpha beta gamma; do
  echo "submit $docs/$name.zpr $WORKDIR/out 64 48"
  echo "pause $i"
  echo wait
  i=$((i + 1))
done | { cat; echo list; } | "$driver" render-queue "$system" --formulas "$docs" >"$WORKDIR/queue.log" 2>&1 ||
  fail "render-queue failed: $(cat "$WORKDIR/queue.log")"
[ "$(grep -c '^job [0-9]* [0-9]* 0$' "$WORKDIR/queue.log")" = 3 ] || fail "the queue does not hold three waiting jobs: $(cat "$WORKDIR/queue.log")"

start
order() { awk -F'\t' '$1 ~ /^renderrow\./ { split($2, c, "|"); printf "%s%s", sep, c[1]; sep = " " } END { print "" }' "$probe"; }
row_centre() {  # ROW
  awk -F'\t' -v key="renderrow.$1" '$1 == key { split($3, r, " "); print int(r[1] + r[3] / 2), int(r[2] + r[4] / 2); exit }' "$probe"
}
# The Render to Disk window alone expanded in the dock bar, made taller at its bottom edge so that it
# shows the three jobs.
expanded() { value "tool.$1" | awk '{ print $5 }'; }
show_tool() {  # CLASS 0|1
  local key
  [ "$(expanded "$1")" = "$2" ] && return 0
  key=$(value "toolkey.$1")
  xdotool key --clearmodifiers "${key/Shift+/shift+}"
  wait_for sh -c "awk -F'\t' '\$1 == \"tool.$1\" { split(\$2, r, \" \"); print r[5] }' '$probe' | grep -qx $2" ||
    fail "$key did not make the tool window $1's expanded state $2"
}
xdotool windowactivate --sync "$main"
wait_for value tool.TRenderToolForm || fail "the dock bar has no Render to Disk window"
for class in $(awk -F'\t' '$1 ~ /^tool\./ { print substr($1, 6) }' "$probe"); do
  [ "$class" = TRenderToolForm ] || show_tool "$class" 0
done
show_tool TRenderToolForm 1
read -r px py pw ph _ <<<"$(value tool.TRenderToolForm)"
xdotool mousemove --sync $((px + pw / 2)) $((py + ph - 2)) mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove --sync $((px + pw / 2)) $((py + ph - 2 + 40 * step))
  probe_turns 1
done
xdotool mouseup 1
list_rows() { read -r _ _ _ lh <<<"$(value renderlist)"; [ "${lh:-0}" -ge 72 ]; }
wait_for list_rows || fail "the Render to Disk window did not grow at its bottom edge: $(value renderlist)"
wait_value renderrows 3 "the Render to Disk window does not list the three jobs"
[ "$(order)" = "alpha beta gamma" ] || fail "the jobs are not in the queue's order: $(order)"

# The last job dragged onto the first: it moves to the front, and stays selected. The press itself
# selects the row; a click just before it would make the press a double click.
# shellcheck disable=SC2046
drag $(row_centre 2) $(row_centre 0)
wait_value drag 0 "the drag did not end at the release"
wait_for sh -c "[ \"\$(awk -F'\t' '\$1 ~ /^renderrow\\./ { split(\$2, c, \"|\"); printf \"%s \", c[1] }' '$probe')\" = 'gamma alpha beta ' ]" ||
  fail "the dragged job did not move to the front: $(order)"
settled_shot reordered

# A fractal file dragged from the browser onto the list: the render dialog for it, and OK queues its job.
open_browser
wait_for window_item quick.zfr || fail "the browser does not list quick.zfr"
# shellcheck disable=SC2046
drag $(window_item quick.zfr) $(row_centre 1)
# The drop runs the dialog; the drag ends once it closes.
wait_value dialog "Render 'quick' to Disk" "the dropped fractal file opened no render dialog"
settle --save "$output/fractal-dialog.png" >/dev/null || fail "the render dialog did not settle"
xdotool key --clearmodifiers Return
wait_value dialog "" "OK kept the render dialog open"
wait_value drag 0 "the drag did not end with the dialog"
wait_working 'value renderstatus' test -f "$WORKDIR/out/quick.png" || fail "the dropped fractal's job wrote no image: $(ls "$WORKDIR/out")"
wait_working 'value renderstatus' grep -q 'Job finished\.' "$WORKDIR/out/quick.log" || fail "the dropped fractal's job did not finish"
wait_value renderrows 3 "the finished job stayed in the list"
[ "$(order)" = "gamma alpha beta" ] || fail "the queue's order changed with the new job: $(order)"
settled_shot fractal-dropped
echo "$script: passed"
