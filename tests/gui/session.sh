# Sourced by the GUI scripts: a private Xvfb display, with a window manager (openbox) and a compositor
# (xcompmgr) when asked for, and a user of its own (home, settings, data, cache and runtime folders in
# the work folder), so that nothing of the person running the tests is read or written.
#
# `fail MESSAGE` ends the script with the message, the program's log and a screenshot of the display
# (in OUTPUT_DIR, the script's `output`); a caller that needs more defines its own, before or after
# sourcing. Either it leaves WORKDIR unset and this
# file makes the work folder, keeps the background processes in `pids` and ends both at exit; or it
# sets WORKDIR and `pids` and installs its own clean-up before sourcing, and this file leaves the
# clean-up to it. `workdir` and `WORKDIR` name the same folder.
#
#   start_display WIDTHxHEIGHT | WIDTH HEIGHT   Xvfb alone; sets DISPLAY and the private user
#   start_session WIDTHxHEIGHT | WIDTH HEIGHT   the same with openbox owning the screen
#   start_compositor                            xcompmgr, once it composites the screen
#   wait_for COMMAND [ARGS...]                  until the command succeeds; status 1 at the deadline
#   find_window PATTERN                         the id of the first visible window whose title matches
#   wait_active WINDOW                          until the window is the active one; status 1 at the deadline
#   settle [WINDOW] [OPTIONS...]                until the picture has painted and holds still (settle.py)
#   start_render_server ZV5 ZVDRIVER            a headless `Zv5 /server` logging to $WORKDIR/server.log;
#                                               sets `port`
# Programs use the X11 platform by their own choice: QT_QPA_PLATFORM is unset.
session_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${WORKDIR:-}" ]; then
  WORKDIR=$(mktemp -d)
  pids=()
  # A process stopped by a test is continued first, so that it can end.
  session_cleanup() {
    for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORKDIR"
  }
  trap session_cleanup EXIT
fi
workdir="$WORKDIR"

if ! declare -F fail >/dev/null; then
  fail() {
    echo "$(basename "$0"): $*" >&2
    [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
    [ -n "${DISPLAY:-}" ] && [ -n "${output:-}" ] && import -window root "$output/failure.png" 2>/dev/null
    exit 1
  }
fi

# The deadline is generous: it only matters when the thing waited for never comes, and a loaded
# machine may be slow to start a program.
SESSION_TIMEOUT="${SESSION_TIMEOUT:-30}"
session_now() { local now="${EPOCHREALTIME//[.,]/}"; echo "${now:0:-3}"; }
# A pause between two looks without starting a program: a read with a timeout on a pipe nobody writes
# to. The waits look twenty times a second, and a `sleep` started for each cost a loaded machine more
# CPU time than the look itself.
exec {session_nap_fd}<> <(:)
session_nap() { read -r -t "$1" -u "$session_nap_fd" _ || true; }
wait_for() {
  local deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  until "$@" >/dev/null 2>&1; do
    [ "$(session_now)" -lt "$deadline" ] || return 1
    session_nap 0.05
  done
}

# The turns of a loop that polls a state every tenth of a second until it holds, as long as wait_for waits.
polls() { seq $((SESSION_TIMEOUT * 10)); }

# wait_working PROGRESS COMMAND...: as wait_for, for work whose length depends on the machine (a render
# job): the time allowed counts from the last change in what the shell command PROGRESS prints, so a
# loaded machine that still moves the work on never fails the wait, and work that stopped still does.
wait_working() {
  local progress="$1" seen last="" now deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  shift
  until "$@" >/dev/null 2>&1; do
    now=$(session_now)
    seen=$(eval "$progress" 2>/dev/null) || seen=""
    if [ "$seen" != "$last" ]; then
      last="$seen"
      deadline=$((now + SESSION_TIMEOUT * 1000))
    fi
    [ "$now" -lt "$deadline" ] || return 1
    session_nap 0.05
  done
}

# A search can fail outright when a window it looks at goes away (Qt makes and drops helper windows
# while it starts), so it is repeated rather than left to wait on its own.
find_window() {
  local found="" deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  while [ "$(session_now)" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$found" ] && { echo "$found"; return 0; }
    session_nap 0.05
  done
  return 1
}

settle() { /usr/bin/python3 "$session_here/settle.py" --timeout "$SESSION_TIMEOUT" "$@"; }

# Until the window manager has made the window the active one: keys typed from then on go to it.
wait_active() {  # WINDOW
  wait_for sh -c '[ "$(xdotool getactivewindow)" = "$1" ]' sh "$1"
}

session_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
  done
}

start_display() {
  local size="$1"
  [ $# -ge 2 ] && size="$1x$2"
  session_tools Xvfb xdotool xwininfo xprop xwd import
  export HOME="$WORKDIR/home" XDG_CONFIG_HOME="$WORKDIR/config" XDG_DATA_HOME="$WORKDIR/data"
  export XDG_CACHE_HOME="$WORKDIR/cache" XDG_RUNTIME_DIR="$WORKDIR/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # A fresh home shows the Welcome dialog over the program's windows; only a test that sets
  # SESSION_WELCOME=1 (a first start) sees it.
  # ctest runs the scripts in the build's tests/gui folder, beside the driver's.
  local session_driver="${ZV_SESSION_DRIVER:-$PWD/../driver/zvdriver}"
  if [ "${SESSION_WELCOME:-0}" != 1 ] && [ -x "$session_driver" ]; then
    "$session_driver" config-set General StartupWelcome 0 >/dev/null
    # Nor does it ask about file associations: a test host stands beside no Zv5 of its own, so a start
    # after the first (which registers them) would find them not set and ask.
    "$session_driver" config-set General CheckAssocAtStartup 0 >/dev/null
  fi
  unset QT_QPA_PLATFORM
  # Xvfb picks a free display number itself and writes it to the descriptor given. No key repeats (-r):
  # xdotool presses and releases each key it types, and on a loaded machine it can be held off the
  # cores between the two for longer than the repeat delay, which typed a character twice.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset -r 3>"$WORKDIR/display" 2>"$WORKDIR/xvfb.log" &
  pids+=($!)
  wait_for test -s "$WORKDIR/display" || fail "Xvfb did not start: $(cat "$WORKDIR/xvfb.log")"
  export DISPLAY=":$(head -n1 "$WORKDIR/display")"
}

# Programs start only once openbox owns the screen: a window mapped while it is still starting can stay
# unmanaged and never count as visible.
start_session() {
  session_tools openbox
  start_display "$@"
  openbox --sm-disable >"$WORKDIR/openbox.log" 2>&1 &
  pids+=($!)
  # openbox names itself the window manager before it has finished starting, and a window mapped in
  # between may never be managed (trayer's panel then stayed unmapped, about one start in twelve on a
  # loaded machine); its work area is set at the end of its start.
  wait_for sh -c 'xprop -root _NET_WORKAREA | grep -q "="' || fail "openbox did not start"
}

# xcompmgr names its window once it has taken the screen's compositing selection; Qt asks for that
# selection when it decides whether windows can be translucent.
start_compositor() {
  session_tools xcompmgr
  xcompmgr >"$WORKDIR/xcompmgr.log" 2>&1 &
  pids+=($!)
  wait_for xdotool search --name '^xcompmgr$' || fail "xcompmgr did not start"
}

# A notification area (trayer, in the top right corner) for programs' tray icons; it takes the screen's
# system tray selection before it shows its panel.
start_tray() {
  session_tools trayer
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 --SetDockType true \
    --transparent false --tint 0xc0c0c0 >"$WORKDIR/trayer.log" 2>&1 &
  local tray=$!
  pids+=("$tray")
  # What trayer said, and whether it still runs, name the cause should it ever not show its panel.
  wait_for xdotool search --onlyvisible --name '^panel$' ||
    fail "trayer did not start (it $(kill -0 "$tray" 2>/dev/null && echo runs || echo ended); it said: $(tr '\n' ' ' <"$WORKDIR/trayer.log" | cut -c1-300))"
}
# The number of tray icons that show a window titled TITLE in the notification area.
tray_icons() {
  local panel
  panel=$(xdotool search --onlyvisible --name '^panel$' | head -n1)
  [ -n "$panel" ] || { echo 0; return; }
  xwininfo -tree -id "$panel" | grep -c "\"$1\"" || true
}

# A render server without a window, on a port it picks itself (port 0) and names in its log, so that no
# other test can take it first.
start_render_server() {  # ZV5 ZVDRIVER
  "$2" config-set Server LogFileName "$WORKDIR/server.log" >/dev/null
  env -u DISPLAY "$1" /server --port 0 >>"$WORKDIR/program.log" 2>&1 &
  pids+=($!)
  wait_for grep -q "Listening on port" "$WORKDIR/server.log" || fail "the server did not listen"
  port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$WORKDIR/server.log" | tail -n1)
}
