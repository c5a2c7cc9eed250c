#!/usr/bin/env bash
# The walk through every command (zv_walk_host, ZV_WALK) on a private Xvfb display with openbox: three
# fractal windows (one animated, one of two layers), the gradient editor, a formula editor, the browser,
# the render server's window (its server on loopback alone) and every tool window open, then STEPS steps
# from SEED. The walk must end, the program must still answer (it closes at Alt+F4, with status 0), and
# its output must hold no sanitizer report. A failure prints the seed and the last steps, which name the
# sequence that led to it; the whole walk log and a screenshot stay in OUTPUT_DIR.
#
#   tests/walk/walk.sh OUTPUT_DIR PROGRAM ZVDRIVER [--seed N] [--steps N|deck]
#
# Without --seed the seed is 1; --seed random picks one (printed). --steps deck walks until every
# command of the registry has been dealt once, and fails if one was not. Each step takes a fraction of
# a second in the normal build and about a second under the sanitizers.
set -euo pipefail
output="$1" program="$2" driver="$3"
shift 3
seed=1 steps=300
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed="$2"; shift 2 ;;
    --steps) steps="$2"; shift 2 ;;
    *) echo "walk.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ "$seed" = random ] && seed=$((RANDOM * 32768 + RANDOM))
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$output"
walklog="$output/walk.log"
rm -f "$walklog" "$output/failure.png"

fail() {
  echo "walk.sh: $* (seed $seed, $steps steps)" >&2
  if [ -f "$walklog" ]; then
    echo "  the last steps:" >&2
    tail -n 40 "$walklog" | sed 's/^/  walk: /' >&2
  fi
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  crash_stacks
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  echo "  again: $0 $output $program $driver --seed $seed --steps $steps" >&2
  exit 1
}
# Where each thread of a program that hangs stands, when gdb is there to tell: all of them in
# hang.txt, the main thread's in the output.
stacks() {
  command -v gdb >/dev/null || return 0
  gdb -p "$program_pid" -batch -ex 'thread apply all bt 40' >"$output/hang.txt" 2>&1 || true
  awk '/^Thread 1 /,0' "$output/hang.txt" | grep '^#' | sed 's/^/  main thread: /' | cut -c1-240 >&2 || true
}
# The program's own crash report, its frames in the program named with file and line, so that a crash
# seen only on another machine still names the code.
crash_stacks() {
  local report line offset
  for report in "${XDG_CACHE_HOME:-/nonexistent}"/*/crash-*.txt "${XDG_CACHE_HOME:-/nonexistent}"/crash-*.txt; do
    [ -f "$report" ] || continue
    cp "$report" "$output/" 2>/dev/null || true
    while IFS= read -r line; do
      offset=
      [[ "$line" == "$program("* && "$line" =~ \(\+(0x[0-9a-f]+)\) ]] && offset=${BASH_REMATCH[1]}
      if [ -n "$offset" ] && command -v addr2line >/dev/null; then
        line="$line  $(addr2line -f -C -i -p -e "$program" "$offset" 2>/dev/null | tr '\n' ' ' | cut -c1-300)"
      fi
      printf '  crash: %s\n' "$line" >&2
    done <"$report"
  done
}
ZV_SESSION_DRIVER="${ZV_SESSION_DRIVER:-$driver}"
. "$here/../gui/session.sh"
start_session 1600 1000
echo "walk.sh: seed $seed, $steps steps"

# The documents the walk opens.
files="$WORKDIR/files"
mkdir -p "$files"
{
  printf 'Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n\r\n'
  printf 'Julia {\r\ninit:\r\n  z = #pixel\r\nloop:\r\n  z = sqr(z) + @seed\r\nbailout:\r\n  |z| <= 4\r\n'
  printf 'default:\r\n  complex param seed\r\n    default = (-0.4, 0.6)\r\n  endparam\r\n}\r\n'
} >"$files/Builtin.zfm"
cat >"$files/walk.zpr" <<PAR
Plain {
fractal:
  title="Plain" width=160 height=120 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=100 percheck=0
}

Move {
fractal:
  title="Move" width=160 height=120 layers=1 frames=5 fps=10
layer:
  caption="Background" opacity=100
mapping:
  center="-0.6/0@#0LL-0.1/0.4@#1920" magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=64 percheck=0
}

Two {
fractal:
  title="Two" width=160 height=120 layers=2
layer:
  caption="Back" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=50 percheck=0
layer:
  caption="Front" opacity=50 mergemode=screen
mapping:
  center=0/0 magn=1 angle=30
formula:
  filename="Builtin.zfm" entry="Julia" maxiter=50 p_seed=-0.4/0.6
}
PAR
"$driver" zfr-write "$files/walk.zpr" Plain 64 48 "$files/walk.zfr" --formulas "$files" >/dev/null ||
  fail "zvdriver made no fractal file"
# A MAP palette: 256 lines of red, green and blue.
for i in $(seq 0 255); do echo "$i $((255 - i)) $(((i * 7) % 256))"; done >"$files/walk.map"
echo "A text document the walk opens." >"$files/walk.txt"
cp "$here/../../documents/Gradients/Standard.zgr" "$files/walk.zgr"
"$driver" config-set Folder Formula "$files" >/dev/null

# Third-party leaks (fontconfig, the X libraries) are left out of the leak report; the program's own
# never are.
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ZV_WALK="$seed $steps" ZV_WALK_LOG="$walklog" ZV_WALK_FILES="$files" "$program" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

# The walk ends by itself; a program that ends before is a crash.
walk_ended() { grep -q '^walk: done$' "$walklog" 2>/dev/null; }
# The server window's server listens on loopback alone: while that window is open, its port is bound to
# 127.0.0.1 and to no other address.
server_port() { sed -n 's/^  server listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$walklog" 2>/dev/null | head -n1 || true; }
check_server_address() {
  [ -n "$server_checked" ] && return 0
  local port elsewhere
  port=$(server_port)
  [ -n "$port" ] || return 0
  server_checked=1
  command -v ss >/dev/null || return 0
  elsewhere=$(ss -Hltn "sport = :$port" | awk '{print $4}' | grep -vx "127\.0\.0\.1:$port" || true)
  [ -z "$elsewhere" ] || fail "the server window listens on $(echo $elsewhere), not on loopback alone"
}
server_checked=
last_size=-1 quiet_since=$(session_now)
until walk_ended; do
  kill -0 "$program_pid" 2>/dev/null || { wait "$program_pid" && status=0 || status=$?; fail "the program ended during the walk (status $status)"; }
  check_server_address
  # A walk that writes no step for two minutes hangs.
  size=$(stat -c %s "$walklog" 2>/dev/null || echo 0)
  if [ "$size" != "$last_size" ]; then
    last_size=$size quiet_since=$(session_now)
  elif [ $(($(session_now) - quiet_since)) -gt 120000 ]; then
    stacks
    fail "the walk hangs"
  fi
  sleep 0.2
done
grep -q 'is not walked$' "$walklog" && fail "hooks entries are missing from the walk: $(grep 'is not walked$' "$walklog")"
# Every command of the registry is offered by a window the walk opens.
grep -q '^walk: commands no window offered: none$' "$walklog" ||
  fail "commands no window offers: $(grep '^walk: commands no window offered:' "$walklog" | cut -d: -f2-)"
# A walk of the whole deck runs every command of the registry.
[ "$steps" != deck ] || grep -q '^walk: commands never dealt: none$' "$walklog" ||
  fail "commands never dealt: $(grep '^walk: commands never dealt:' "$walklog" | cut -d: -f2-)"
echo "walk.sh: $(grep -c '^step ' "$walklog") steps walked"

# The program still answers: Alt+F4 on the main window ends it, with status 0.
window=$(find_window '^Zarvex Orbita') || fail "the main window is gone"
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 2>/dev/null || true
SESSION_TIMEOUT=120 wait_for sh -c "! kill -0 $program_pid" || { stacks; fail "the program did not end at Alt+F4"; }
status=0
wait "$program_pid" || status=$?
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer' "$WORKDIR/program.log"; then
  fail "sanitizer report"
fi
[ "$status" = 0 ] || fail "the program ended with status $status"
cp "$WORKDIR/program.log" "$output/program.log"
echo "walk.sh: passed"
