# Sourced by the fractal window scripts after they set output, program, driver, here and script: the
# session (session.sh's own work folder, 1280 x 900 with openbox), a whole-set parameter set
# "$docs/doc.zpr" (entry Whole, 320 x 240) with the formula it needs in the formula folder, and the
# probe helpers of the fractal window host.
fail() {
  echo "$script: $*" >&2
  [ -f "$WORKDIR/probe" ] && sed 's/^/  probe: /' "$WORKDIR/probe" >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  exit 1
}
# WORKDIR is left unset: session.sh makes the work folder and ends the programs it started.
. "$here/session.sh"
mkdir -p "$output"
start_session "${SESSION_WIDTH:-1280}" "${SESSION_HEIGHT:-900}"

docs="$WORKDIR/docs"
mkdir -p "$docs" "$WORKDIR/out"
printf 'Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n' >"$docs/Builtin.zfm"
# whole_set FILE TITLE WIDTH HEIGHT MAXITER: a parameter set of the whole Mandelbrot set, entry Whole.
whole_set() {
  cat >"$1" <<PAR
Whole {
fractal:
  title="$2" width=$3 height=$4 layers=1
layer:
  caption="Background" opacity=100
mapping:
  center=-0.5/0 magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=$5 percheck=0
}
PAR
}
whole_set "$docs/doc.zpr" "Whole Set" 320 240 256
"$driver" config-set Folder Formula "$docs" >/dev/null

# The window calculates on one thread for each processor the test may use (nproc counts those its
# affinity allows, as the program does). A guessed picture depends on how the view is cut among the
# threads, so a reference picture is calculated on as many: "--threads $threads".
threads=$(nproc)
probe="$WORKDIR/probe"
value() { awk -F'\t' -v key="$1" '$1 == key { print $2 }' "$probe" 2>/dev/null; }
wait_value() {  # KEY VALUE WHAT
  for _ in $(polls); do [ "$(value "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "$3 (${1} is '$(value "$1")', not '$2')"
}
shot() { import -window root "$output/$1.png"; }
# A shot once the screen has painted and holds still.
settled_shot() {  # SHOT
  settle --save "$output/$1.png" >/dev/null || fail "the screen did not hold still for the shot $1"
}
check() {  # same|differs SHOT IMAGE
  read -r x y w h <<<"$(value display)"
  /usr/bin/python3 "$here/check_fractal_window.py" "$1" "$output/$2.png" "$x" "$y" "$w" "$h" "$3" ||
    fail "the window's pixels ($2) are not $1 as $3"
}
shows() {  # same|differs SHOT IMAGE: a new shot's display is the same as, or differs from, the image
  shot "$2"
  read -r x y w h <<<"$(value display)"
  /usr/bin/python3 "$here/check_fractal_window.py" "$1" "$output/$2.png" "$x" "$y" "$w" "$h" "$3" >/dev/null 2>&1
}
# The window has drawn what it was asked to: shoots until its display is the same as, or differs from,
# the image; a picture that never comes fails with check's message.
shot_until() {  # same|differs SHOT IMAGE
  wait_for shows "$@" || check "$@"
}
# Until the probe has been written anew N times (it is replaced by a rename every 50 ms): the program
# has come back to its event loop, so what a key or click started there has run.
probe_turns() {  # N
  local turns=0 last
  last=$(stat -c %i "$probe" 2>/dev/null || true)
  while [ "$turns" -lt "$1" ]; do
    # The old probe goes before the new one takes its name: a look in between finds none.
    wait_for sh -c "now=\$(stat -c %i '$probe' 2>/dev/null) && [ \"\$now\" != '$last' ]" ||
      fail "the probe is no longer written"
    last=$(stat -c %i "$probe" 2>/dev/null || true)
    turns=$((turns + 1))
  done
}
# Until the window titled PATTERN is the active one and a probe written since names the control
# FOCUS (its object name) as the one with the keyboard: keys typed from then on go there.
wait_keyboard() {  # PATTERN FOCUS WHAT
  local window
  window=$(find_window "$1") || fail "$3: no window '$1' shows"
  wait_active "$window" || fail "$3: '$1' is not the active window"
  probe_turns 1
  wait_value focus "$2" "$3"
}
# The display's area of a screenshot, as the picture a later shot is compared with.
display_of() {  # SHOT
  read -r x y w h <<<"$(value display)"
  /usr/bin/python3 -c 'import sys; from PIL import Image; x, y, w, h = map(int, sys.argv[3:]); Image.open(sys.argv[1]).convert("RGB").crop((x, y, x + w, y + h)).save(sys.argv[2])' \
    "$output/$1.png" "$WORKDIR/$1-display.png" "$x" "$y" "$w" "$h"
}
# The program opens "$docs/doc.zpr" (entry Whole) as an untitled window at start-up.
open_default_set_at_start() {
  "$driver" config-set Fractal DefaultFile "$docs/doc.zpr" >/dev/null
  "$driver" config-set Fractal DefaultEntry Whole >/dev/null
  "$driver" config-set General StartupAction 3 >/dev/null
}
