#!/usr/bin/env bash
# A Fractint parameter entry opened in the program, on a private Xvfb display with openbox: with a
# ".par" file's Fractint entry as the default parameter set and the start-up action that opens it (the
# way to a parameter entry until the browser opens parameter files), the program opens a window on the
# imported fractal, sized by the entry's view window, that completes with the pixels doc-render gives
# for the same entry. Screenshots go to OUTPUT_DIR.
#
#   tests/gui/fractint_open.sh OUTPUT_DIR PROGRAM ZVDRIVER LIBRARY_FOLDER
set -euo pipefail
output="$1" program="$2" driver="$3" libraries="$4"
here=$(cd "$(dirname "$0")" && pwd)
script=fractint_open.sh
. "$here/fractal_session.sh"

cp -L "$libraries"/Fractint.zfm "$libraries"/Fractint.zcl "$libraries"/Fractint.zxf "$docs/"
cat >"$docs/julia.par" <<'PAR'
Julia_Import { ; a Fractint entry written for this test
  reset=2004 type=julia params=-0.8/0.156 center-mag=0/0/0.9/1/20 maxiter=120
  inside=0 viewwindows=1/0.75/yes/320/240 periodicity=no
  colors=000<35>z00<35>zz0<35>0z0<35>0zz<35>00z<35>z0z<35>zzz
  }
PAR
"$driver" doc-render "$docs/julia.par" Julia_Import 320 240 "$WORKDIR/expected.png" --threads "$threads" --formulas "$docs" \
  >/dev/null

"$driver" config-set Fractal DefaultFile "$docs/julia.par" >/dev/null
"$driver" config-set Fractal DefaultEntry Julia_Import >/dev/null
"$driver" config-set General StartupAction 3 >/dev/null

ZV_PROBE_FILE="$probe" "$program" >>"$WORKDIR/program.log" 2>&1 &
pids+=($!)
wait_value status0 " Completed" "the Fractint entry did not complete"
[ "$(value size)" = "320 240" ] || fail "the window does not have the view window's size ($(value size))"
[ "$(value formula)" = "julia" ] || fail "the window does not show the julia formula ($(value formula))"
shot_until same fractint-julia "$WORKDIR/expected.png"
echo "fractint_open.sh: passed"
