#!/usr/bin/env bash
# A settings file the program cannot read, as a user meets it on a private Xvfb display with openbox:
# Zv5 starts with the default settings, sets the file aside at its first save and says so in a warning
# box over its window, with the name it was set aside as (the offscreen suite checks the text), on top
# of the Welcome dialog a fresh start shows; OK closes the box and leaves the Welcome dialog. The file set
# aside keeps its bytes and the new one reads back. The screenshot shows the box. With "server", the
# same file meets `Zv5 /server`, whose window stands in for the main window and shows no Welcome dialog.
#
#   tests/gui/settings_set_aside.sh OUTPUT_DIR ZV5 ZVDRIVER [server]
set -euo pipefail
output="$1" program="$2" driver="$3" mode="${4:-program}"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
start_session 1280 800
mkdir -p "$output"
store="$XDG_CONFIG_HOME/zarvex-orbita/registry"
printf '[General]\nOwner=Ann\n' >"$store"

if [ "$mode" = server ]; then
  "$program" /server --port 0 >>"$WORKDIR/program.log" 2>&1 &
  title='^Zarvex Orbita Server$'
else
  "$program" >>"$WORKDIR/program.log" 2>&1 &
  title='^Zarvex Orbita$'
fi
pids+=($!)
find_window "$title" >/dev/null || fail "the program's window did not appear"
box=$(find_window '^Warning$') || fail "no box told of the settings file set aside"
settle "$box" >/dev/null || fail "the box did not settle"
settle --save "$output/settings-set-aside-$mode.png" || fail "the screen did not settle"
if [ "$mode" = server ]; then
  # The server saves nothing before its exit: the box says the defaults are used until then.
  grep -qF "could not be read; the default settings are used" "$WORKDIR/program.log" ||
    fail "standard error does not tell of the file"
else
  aside=("$store".damaged-*)
  [ ${#aside[@]} = 1 ] && [ -f "${aside[0]}" ] || fail "the file was not set aside once: ${aside[*]}"
  [ "$(cat "${aside[0]}")" = "$(printf '[General]\nOwner=Ann')" ] || fail "the file set aside lost its bytes"
  grep -qF "was set aside as '${aside[0]}'." "$WORKDIR/program.log" || fail "standard error does not name ${aside[0]}"
  "$driver" config-dump >/dev/null || fail "the new settings file does not read back"
fi
wait_active "$box" || fail "the box is not the active window"
xdotool key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Warning\$'" || fail "OK kept the box"
if [ "$mode" = server ]; then
  find_window "$title" >/dev/null || fail "the server's window did not stay"
else
  welcome=$(find_window '^Welcome$') || fail "the Welcome dialog did not stay"
  wait_active "$welcome" || fail "the Welcome dialog is not the active window after the box"
fi
echo "settings_set_aside.sh $mode: passed"
