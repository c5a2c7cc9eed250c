#!/usr/bin/env bash
# The render queue of Zv5 across a restart, on a private Xvfb display with openbox and a user of its own:
# a queue whose process died while its job ran (the render-queue driver, killed) is restored by the
# program at start-up; the job runs again (it had finished no band), writes its image and leaves the
# queue, and after File > Exit the crash guard's count is back at 0.
#
#   tests/gui/render_queue.sh ZV5 ZVDRIVER
set -euo pipefail
program="$1" driver="$2"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
fail() {
  echo "render_queue.sh: $*" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -f "$WORKDIR/out/job.log" ] && sed 's/^/  job: /' "$WORKDIR/out/job.log" >&2
  exit 1
}
start_session 1280 800
# The System folder is not set: the program keeps the data files in its data folder.
system="$XDG_DATA_HOME/zarvex-orbita/System"
mkdir -p "$system" "$WORKDIR/out"
printf 'Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n' >"$WORKDIR/Builtin.zfm"
printf 'Night {\nfractal:\n  title="Night" width=120 height=90 layers=1\nlayer:\n  caption="L" opacity=100\nmapping:\n  center=-0.745/0.11 magn=40\nformula:\n  filename="%s" entry="Mandelbrot" maxiter=500 percheck=0\n}\n' \
  "$WORKDIR/Builtin.zfm" >"$WORKDIR/job.par"

# The queue's process dies while its job runs.
printf 'submit %s %s 700 500\nkill\n' "$WORKDIR/job.par" "$WORKDIR/out" | "$driver" render-queue "$system" \
  >"$WORKDIR/queue.log" 2>&1 || true
grep -q '^submitted 0$' "$WORKDIR/queue.log" || fail "the job was not submitted: $(cat "$WORKDIR/queue.log")"
[ -f "$system/0000-FFFFF.zdr" ] || fail "no job header file"
[ ! -f "$WORKDIR/out/Night.png" ] || fail "the job ended before its process was killed"

"$program" >>"$WORKDIR/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(find_window '^Zarvex Orbita$') || fail "the main window did not appear"
# The job moves on while its data files and image change.
job_files="ls -l --time-style=full-iso '$system' '$WORKDIR/out'"
wait_working "$job_files" test -f "$WORKDIR/out/Night.png" || fail "the restored job wrote no image"
wait_working "$job_files" grep -q 'Job finished\.' "$WORKDIR/out/job.log" || fail "the restored job did not finish"
wait_for sh -c "! ls '$system'/*.zdr" || fail "the finished job left data files"

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
wait_for sh -c "! kill -0 $program_pid" || fail "the program did not end at Alt+F4"
wait "$program_pid" || fail "the program ended with status $?"
# A clean exit resets the crash guard, and the queue is empty.
printf 'attempts\nlist\n' | "$driver" render-queue "$system" >"$WORKDIR/after.log" 2>&1 || fail "render-queue failed"
grep -q '^attempts 0$' "$WORKDIR/after.log" || fail "the crash guard was not reset: $(cat "$WORKDIR/after.log")"
[ "$(grep -c '^job ' "$WORKDIR/after.log")" = 0 ] || fail "the finished job is still queued"
