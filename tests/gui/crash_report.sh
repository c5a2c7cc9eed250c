#!/usr/bin/env bash
# The crash reporter as a user meets it, on a private Xvfb display with openbox and a user of its own:
# Zv5 ended by SIGSEGV leaves a short report under $XDG_CACHE_HOME/zarvex-orbita that names the signal
# and the program's own functions; the next start shows it in a box whose text can be copied, and
# marks it offered, so a third start shows nothing. The screenshot shows the box.
#
#   tests/gui/crash_report.sh OUTPUT_DIR ZV5
set -euo pipefail
output="$1" program="$2"
here=$(cd "$(dirname "$0")" && pwd)

. "$here/session.sh"
start_session 1280 800
mkdir -p "$output"
reports="$XDG_CACHE_HOME/zarvex-orbita"
windows() { xdotool search --onlyvisible --name '^Zarvex Orbita$' 2>/dev/null | wc -l; }

"$program" >>"$WORKDIR/program.log" 2>&1 &
first=$!
pids+=("$first")
wait_for xdotool search --onlyvisible --name '^Zarvex Orbita$' || fail "the first start showed no window"
kill -SEGV "$first"
status=0
wait "$first" || status=$?
[ "$status" = $((128 + 11)) ] || fail "the program did not end by SIGSEGV (status $status)"
report="$reports/crash-$first.txt"
[ -f "$report" ] || fail "no report $report"
grep -q "^The program ended on signal 11 (SIGSEGV) sent by process $$, process $first\.$" "$report" || fail "the report names no signal: $(cat "$report")"
grep -q "^Backtrace:" "$report" || fail "the report has no backtrace"
grep -q "Zv5(_Z" "$report" || fail "the backtrace names none of the program's functions: $(cat "$report")"
[ "$(stat -c %a "$report")" = 600 ] || fail "the report is readable by others"

# The next start offers it: the report is marked offered when its box opens.
"$program" >>"$WORKDIR/program.log" 2>&1 &
second=$!
pids+=("$second")
wait_for test -f "$reports/crash-$first.seen.txt" || fail "the next start did not offer the report"
wait_for sh -c "[ \$(xdotool search --onlyvisible --name '^Zarvex Orbita\$' | wc -l) -ge 2 ]" ||
  fail "the report's box does not show"
settle --save "$output/crash-report.png" || fail "the screen did not settle"
[ ! -f "$report" ] || fail "the report is still pending"
xdotool key --clearmodifiers Return
wait_for sh -c "[ \$(xdotool search --onlyvisible --name '^Zarvex Orbita\$' | wc -l) -eq 1 ]" || fail "OK kept the box"
kill "$second"
wait "$second" || true

# Offered once: a third start shows only its main window.
"$program" >>"$WORKDIR/program.log" 2>&1 &
third=$!
pids+=("$third")
wait_for xdotool search --onlyvisible --name '^Zarvex Orbita$' || fail "the third start showed no window"
settle || fail "the screen did not settle"
[ "$(windows)" = 1 ] || fail "the report was offered again"
echo "crash_report.sh: passed"
