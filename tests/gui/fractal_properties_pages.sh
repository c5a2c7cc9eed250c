#!/usr/bin/env bash
# The Fractal Properties tool window's pages in Zv5, on a private Xvfb display with openbox, as a user
# sees them: the expand button of a new group is drawn hot under the mouse (shots "group-plain",
# "group-hot"); a width typed on the Image tab resizes the picture once the input delay has passed,
# without Enter; the History tab marks the current state left of its thumbnail and no other (shot
# "history"); comments typed on the Comments tab are the document's while the memo still has the
# keyboard, and the divider between credits and comments stops at the credits' least height and at the
# comments' least height, neither folding away (shots "divider-top", "divider-bottom").
# Screenshots go to OUTPUT_DIR.
#
#   tests/gui/fractal_properties_pages.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=fractal_properties_pages.sh
. "$here/fractal_session.sh"
open_default_set_at_start

# The probe's line of a control of the window: "CLASS X Y W H VISIBLE ENABLED CHECKED".
control() { value "w.FractalToolForm.$1"; }
# Its place, or that of a list row or a tab ("LayerList.row1", "PageControl.tab2"): X Y W H.
place() { value "w.FractalToolForm.$1" | awk '{ if ($1 ~ /^-?[0-9]+$/) print $1, $2, $3, $4; else print $2, $3, $4, $5 }'; }
centre_of() {  # CONTROL
  read -r x y w h <<<"$(place "$1")"
  echo "$((x + w / 2)) $((y + h / 2))"
}
click_tab() {  # INDEX
  read -r x y <<<"$(centre_of "PageControl.tab$1")"
  xdotool mousemove --sync "$x" "$y" click 1
  wait_for sh -c "awk -F'\t' '\$1 == \"w.FractalToolForm.PageControl\" { split(\$3, p, \"|\"); exit p[1] != $1 }' '$probe'" ||
    fail "a click on tab $1 did not show it"
}
# Whether an area of a shot holds anything but the colour of its top right pixel: "inked" or "blank".
ink_of() {  # SHOT X Y W H
  /usr/bin/python3 -c 'import sys; from PIL import Image
x, y, w, h = map(int, sys.argv[2:])
area = Image.open(sys.argv[1]).convert("RGB").crop((x, y, x + w, y + h))
background = area.getpixel((w - 1, 0))
print("inked" if any(p != background for p in area.getdata()) else "blank")' "$output/$1.png" "$2" "$3" "$4" "$5"
}
# Whether two shots show the same area alike.
areas_differ() {  # SHOT1 SHOT2 X Y W H
  /usr/bin/python3 -c 'import sys; from PIL import Image, ImageChops
x, y, w, h = map(int, sys.argv[3:])
a, b = (Image.open(f).convert("RGB").crop((x, y, x + w, y + h)) for f in sys.argv[1:3])
sys.exit(0 if ImageChops.difference(a, b).getbbox() else 1)' "$output/$1.png" "$output/$2.png" "$3" "$4" "$5" "$6"
}

ZV_PROBE_WIDGETS=FractalToolForm ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value title Fractal1 "the start-up action opened no window"
wait_value status0 " Completed" "the parameter set did not complete"
wait_value layers "1 Background" "the document does not hold its one layer"

# A new group (Shift+Alt+G in the layer list) is a row of its own; its expand button sits right of the
# three flag buttons. The mouse over the group's caption leaves it plain, over the button draws it hot.
read -r lx ly <<<"$(centre_of LayerList.row0)"
xdotool mousemove --sync "$lx" "$ly" click 1
xdotool key --clearmodifiers shift+alt+g
wait_value layers "2 Group 1" "Shift+Alt+G made no group"
wait_for sh -c "grep -q '^w.FractalToolForm.LayerList.row1	' '$probe'" || fail "the list shows no second row"
# The group's row, by its caption among the list's rows ("*>Group 1|Background").
group_row=$(awk -F'\t' '$1 == "w.FractalToolForm.LayerList" { n = split($3, rows, "|"); for (i = 1; i <= n; ++i) { sub(/^[*>]+/, "", rows[i]); if (rows[i] == "Group 1") { print i - 1; exit } } }' "$probe")
[ -n "$group_row" ] || fail "the list shows no row \"Group 1\""
read -r rx ry rw rh <<<"$(place "LayerList.row$group_row")"
glyph_x=$((rx + 54 + 2)) glyph_y=$((ry + rh / 2 - 9))
xdotool mousemove --sync $((rx + rw - 20)) $((ry + rh / 2))
probe_turns 2
shot group-plain
xdotool mousemove --sync $((glyph_x + 9)) $((glyph_y + 9))
shot_hot() { shot group-hot; areas_differ group-plain group-hot "$glyph_x" "$glyph_y" 18 18; }
wait_for shot_hot || fail "the expand button under the mouse is drawn as before"

# The Image tab: a width typed and left alone applies after the input delay; the height follows the
# aspect.
click_tab 1
read -r wx wy <<<"$(centre_of WidthBox)"
xdotool mousemove --sync "$wx" "$wy" click 1
wait_value focus WidthBox "a click did not put the keyboard in the width box"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 160
wait_value size "160 120" "the typed width did not apply without Enter"

# The History tab: the current state (the last) carries the marker left of its thumbnail.
click_tab 2
wait_for sh -c "grep -q '^w.FractalToolForm.HistoryList.row2	' '$probe'" || fail "the history shows no three states"
xdotool mousemove --sync 200 600
probe_turns 2
shot history
for row in 0 1 2; do
  read -r hx hy _ hh <<<"$(place "HistoryList.row$row")"
  ink=$(ink_of history "$hx" "$hy" 12 $((hh - 1)))
  want=blank
  [ "$row" = 2 ] && want=inked
  [ "$ink" = "$want" ] || fail "left of the thumbnail of history row $row is $ink, not $want"
done

# The Comments tab: typed comments are the document's while the memo still has the keyboard.
click_tab 3
read -r mx my <<<"$(centre_of CommentsMemo)"
xdotool mousemove --sync "$mx" "$my" click 1
wait_value focus CommentsMemo "a click did not put the keyboard in the comments"
wait_value comments "" "the document holds comments before any are typed"
xdotool type --delay 20 "Seen"
wait_value comments Seen "the typed comments are not the document's"
[ "$(value focus)" = CommentsMemo ] || fail "the memo lost the keyboard"

# The divider between credits and comments, dragged far up and far down, stops where both still show.
drag_divider() {  # DY SHOT
  read -r _ by _ bh <<<"$(place ResetCreditsButton)"
  read -r _ my _ _ <<<"$(place CommentsMemo)"
  local y=$(((by + bh + my) / 2)) x
  read -r x _ <<<"$(centre_of CommentsSplitter)"
  xdotool mousemove --sync "$x" "$y" mousedown 1
  for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync "$x" $((y + $1 * step / 8)); done
  xdotool mouseup 1
  probe_turns 2
  shot "$2"
}
shown() {  # CONTROL LEAST: visible and at least LEAST high
  read -r _ _ _ _ h visible _ <<<"$(control "$1")"
  [ "$visible" = 1 ] && [ "$h" -ge "$2" ]
}
drag_divider -400 divider-top
shown CreditsList 55 || fail "the credits list is folded away: $(control CreditsList)"
shown CommentsMemo 20 || fail "the comments are folded away: $(control CommentsMemo)"
drag_divider 800 divider-bottom
shown CommentsMemo 20 || fail "the comments are folded away: $(control CommentsMemo)"
shown InsertCopyrightButton 10 || fail "the comments' buttons are gone: $(control InsertCopyrightButton)"
echo "$script: passed"
