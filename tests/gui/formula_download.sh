#!/usr/bin/env bash
# The Missing Formula dialog's Download as a user meets it, on a private Xvfb display with openbox: the
# program opens a parameter set whose formula file is missing; Alt+D and Enter choose the download; the
# Update Public Formulas dialog offers that one file and Enter starts it; the file comes from a local
# http server (a loopback mirror), lands in the public formula folder, and the parameter set then opens
# and completes. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/formula_download.sh OUTPUT_DIR PROGRAM ZVDRIVER
set -euo pipefail
output="$1" program="$2" driver="$3"
here=$(cd "$(dirname "$0")" && pwd)
script=formula_download.sh
. "$here/fractal_session.sh"

# The collection's server: its index and the one file, served from a folder on a free loopback port.
site="$WORKDIR/site"
mkdir -p "$site/files" "$docs/Public"
printf 'Julia {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n' >"$site/files/Downloaded Julia.zfm"
/usr/bin/python3 - "$site" "$WORKDIR/port" >>"$WORKDIR/server.log" 2>&1 <<'PY' &
import functools, http.server, os, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".part", sys.argv[2])
server.serve_forever()
PY
pids+=($!)
wait_for test -s "$WORKDIR/port" || fail "the local server did not start"
base="http://127.0.0.1:$(cat "$WORKDIR/port")/"
printf '%sfull.zip\r\n%smonth.zip\r\n%sweek.zip\r\n%sfiles/%%s\r\n' "$base" "$base" "$base" "$base" >"$site/formuladb-v5.txt"

cat >"$docs/doc.zpr" <<PAR
Whole {
fractal:
  title="Downloaded" width=320 height=240 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Downloaded Julia.zfm" entry="Julia" maxiter=256 percheck=0
}
PAR
"$driver" config-set Folder FormulaPublic "$docs/Public" >/dev/null
"$driver" config-set General FormulaServer "$base" >/dev/null
open_default_set_at_start

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)

id=$(find_window '^Missing Formula$') || fail "no Missing Formula dialog"
xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
xdotool key alt+d
settle || fail "the screen did not settle"
xdotool key Return

id=$(find_window '^Update Public Formulas$') || fail "no Update Public Formulas dialog"
xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
settle --save "$output/update-dialog.png" || fail "the screen did not settle"
xdotool key Return

id=$(find_window '^Information$') || fail "no message that the file was installed"
settle --save "$output/installed.png" || fail "the screen did not settle"
xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
xdotool key Return

wait_value title Fractal1 "the parameter set did not open after the download"
wait_value status0 " Completed" "the window did not complete"
cmp -s "$site/files/Downloaded Julia.zfm" "$docs/Public/Downloaded Julia.zfm" || fail "the file was not installed"
[ -z "$(ls "$docs/Public" | grep -v '^Downloaded Julia.zfm$')" ] || fail "more than the one file in the public folder"
shot opened
echo "formula_download.sh: passed"
