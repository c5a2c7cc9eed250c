# Sourced by the scripts that start Zv5: a private Xvfb display of the given size with openbox, and a
# user of its own (home, settings, data, cache and runtime folders under WORKDIR). The caller sets
# WORKDIR and `fail`, and keeps the process ids in `pids` for its cleanup.
#
#   start_session WIDTH HEIGHT
wait_for() {
  for _ in $(seq 150); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

start_session() {
  local tool
  for tool in Xvfb openbox xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
  done
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -noreset 3>"$WORKDIR/display" 2>"$WORKDIR/xvfb.log" &
  pids+=($!)
  wait_for test -s "$WORKDIR/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORKDIR/display")"
  openbox --sm-disable >"$WORKDIR/openbox.log" 2>&1 &
  pids+=($!)
  wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
  export HOME="$WORKDIR/home" XDG_CONFIG_HOME="$WORKDIR/config" XDG_DATA_HOME="$WORKDIR/data"
  export XDG_CACHE_HOME="$WORKDIR/cache" XDG_RUNTIME_DIR="$WORKDIR/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # Zv5 picks the X11 platform itself.
  unset QT_QPA_PLATFORM
}
