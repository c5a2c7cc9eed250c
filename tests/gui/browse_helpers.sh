# Sourced by the browse dialog scripts after fractal_session.sh: finding and opening the browse dialog's
# list items through the probe of zv_browser_host, the tree's nodes and the items of a pop-up, its
# screenshots with their check, its Details style, and starting the program.
# The centre of the browse dialog's list item NAME.
item_centre() {
  awk -F'\t' -v name="$1" '$1 == "browse.item" && $2 == name { split($3, r, " "); print r[1] + 20, r[2] + r[4] / 2; exit }' "$probe"
}
shows_item() { [ -n "$(item_centre "$1")" ]; }
open_item() {  # NAME: double clicks it
  local at
  wait_for shows_item "$1" || fail "the list shows no '$1'"
  at=$(item_centre "$1")
  # shellcheck disable=SC2086
  xdotool mousemove $at click --repeat 2 --delay 80 1
}
dialog_shot() {
  settle --save "$output/$1.png" >/dev/null || fail "the screen did not settle for $1"
  read -r x y w h <<<"$(value dialogrect)"
  if [ -n "${2:-}" ]; then
    /usr/bin/python3 "$here/check_shots.py" browse-dialog "$output/$1.png" "$x" "$y" "$w" "$h" ||
      fail "the screenshot $1 does not show the browse dialog"
  fi
}
start() {
  ZV_PROBE_FILE="$probe" "$program" "$@" >>"$WORKDIR/program.log" 2>&1 &
  pids+=($!)
  main=$(find_window '^Zarvex Orbita') || fail "the main window did not appear"
  wait_for test -s "$probe" || fail "the program wrote no probe"
}

# Switches the browse dialog's list (or, with "window", the browser window's) to the Details style
# through its View button: a click, and "d" once the probe shows the button's menu (a "d" before the menu
# is up would only move the list's type-ahead).
details_style() {
  local x y w h prefix=browse
  if [ "${1:-}" = window ]; then
    prefix=window
    read -r x y w h <<<"$(value window.viewbutton)"
  else
    read -r x y w h <<<"$(awk -F'\t' '$1 == "button" && $2 == "View" { print $3; exit }' "$probe")"
  fi
  if [ "$(value $prefix.style)" != 4 ]; then
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    wait_for grep -qx "popup.item	Browser.View.Details" "$probe" || fail "the View button showed no menu"
    xdotool key --clearmodifiers d
  fi
  wait_value $prefix.style 4 "the View menu did not switch to Details"
}

# node_field PREFIX PATH FIELD [WINDOW]: a field of a tree node's probe line (3 place, 4 open).
node_field() {
  awk -F'\t' -v key="$1.node" -v path="$2" -v field="$3" -v number="${4:-}" \
    '$1 == key && $3 == path && (number == "" || $2 == number) { print $(field + 1); exit }' "$probe"
}
node_centre() {  # PREFIX PATH [WINDOW]
  local x y w h
  read -r x y w h <<<"$(node_field "$1" "$2" 3 "${3:-}")"
  [ -n "${h:-}" ] || fail "the tree shows no '$2'"
  echo $((x + 30)) $((y + h / 2))
}
wait_node() {  # PREFIX PATH FIELD VALUE WHAT [WINDOW]
  for _ in $(polls); do [ "$(node_field "$1" "$2" "$3" "${6:-}")" = "$4" ] && return 0; sleep 0.1; done
  fail "$5"
}
popup_items() { awk -F'\t' '$1 == "popup.item" { print $2 }' "$probe"; }
wait_popup() {  # ITEM WHAT: waits for a pop-up that shows the item
  for _ in $(polls); do popup_items | grep -qxF -- "$1" && return 0; sleep 0.1; done
  fail "$2"
}
