# Sourced by the GUI scripts: a private Xvfb display with a window manager (openbox), and a work
# folder, both gone when the script exits. The script defines fail MESSAGE before it starts one.
#
#   . xsession.sh; start_session WIDTHxHEIGHT     sets DISPLAY; background processes go on pids
workdir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT
# Waits up to 10 seconds for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
# Programs start only once openbox owns the screen: a window mapped while it is still starting can stay
# unmanaged.
start_session() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$workdir/display" 2>"$workdir/xvfb.log" &
  pids+=($!)
  wait_for test -s "$workdir/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$workdir/display")"
  openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
  pids+=($!)
  wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
}
