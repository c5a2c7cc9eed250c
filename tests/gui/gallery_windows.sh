#!/usr/bin/env bash
# A screenshot of every window and dialog of Zv5, at scale 1 and 2 and in the light and a dark palette,
# on a private 1600 x 1000 Xvfb display with openbox. One program start per combination; the windows
# are opened one after another through their commands (the host's request file), those no command
# opens through the button or function the program opens them with, and each is shot and checked:
# every window's frame, as the X server has it, lies on the screen, no visible widget overlaps a
# sibling or leaves its parent, and no label or button is narrower than its text (gallery_windows.py).
# The shots and the probes go to OUTPUT_DIR/COMBINATION, the list of faults to OUTPUT_DIR/problems.txt;
# the faults gallery_known.txt lists are kept there but do not fail the test.
#
#   tests/gui/gallery_windows.sh OUTPUT_DIR HOST ZVDRIVER [COMBINATION...]
# HOST is zv_gallery_host: Zv5's start-up with the request file, under a dark palette when asked.
# A combination is PALETTE-SCALE (light-1, dark-2, ...); without any, light-1 and dark-2, or all four
# when ZV_GALLERY_ALL is 1.
set -euo pipefail
output="$1" program="$2" driver="$3"
shift 3
here=$(cd "$(dirname "$0")" && pwd)
script=gallery_windows.sh
combinations=("$@")
if [ ${#combinations[@]} = 0 ]; then
  combinations=(light-1 dark-2)
  [ "${ZV_GALLERY_ALL:-0}" = 1 ] && combinations=(light-1 light-2 dark-1 dark-2)
fi
width=1600 height=1000

# fractal_session.sh: the session, "$docs" with the formula file and the whole set, fail and the probe.
SESSION_WIDTH=$width SESSION_HEIGHT=$height
. "$here/fractal_session.sh"
# The probe lists every widget: a failure shows only its windows.
fail() {
  echo "$script: $*" >&2
  [ -f "$probe" ] && grep -E '^(seq|result|top|doc)'$'\t' "$probe" | sed 's/^/  probe: /' >&2
  [ -f "$WORKDIR/program.log" ] && sed 's/^/  program: /' "$WORKDIR/program.log" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$output/failure.png" 2>/dev/null
  exit 1
}
"$driver" zfr-write "$docs/doc.zpr" Whole 320 240 "$docs/doc.zfr" --formulas "$docs" >/dev/null

seq=0 combo="" shots=""
# request VERB [ARG]: hands the host one request and waits for its probe; the result is in $result.
request() {
  seq=$((seq + 1))
  echo "$seq $*" >"$probe.request.tmp" && mv "$probe.request.tmp" "$probe.request"
  # Read by the shell itself: a process started for each look would cost more than the answer.
  local first="" line deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  until [ "$first" = "seq	$seq" ]; do
    [ "$(session_now)" -lt "$deadline" ] || fail "no answer to '$*'"
    sleep 0.03
    first="" result=""
    { read -r first && read -r line && result="${line#result	}"; } 2>/dev/null <"$probe" || true
  done
}
# until_shown KIND PATTERN: repeats the dump until the probe shows a modal window (modal) or any window
# (top) whose title matches, or an active document window (doc) whose class matches; sets $shown to that
# window's X id (the main window's for a document window).
shown=""
find_shown() {
  request dump
  case "$1" in
    modal) shown=$(awk -F'\t' -v p="$2" '$1 == "top" && $4 == 1 && $5 ~ p { print $2; exit }' "$probe") ;;
    top) shown=$(awk -F'\t' -v p="$2" '$1 == "top" && $5 ~ p { print $2; exit }' "$probe") ;;
    doc) awk -F'\t' -v p="$2" '$1 == "doc" && $4 == "active" && $2 ~ p { f = 1 } END { exit !f }' "$probe" &&
      shown=$(awk -F'\t' '$1 == "top" && $3 == "zv::TMainForm" { print $2; exit }' "$probe") ;;
  esac
  [ -n "$shown" ]
}
until_shown() {
  shown=""
  local deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  until find_shown "$@"; do
    [ "$(session_now)" -lt "$deadline" ] || fail "$combo: no $1 window '$2' ($(awk -F'\t' '$1 == "top" || $1 == "doc"' "$probe" | tr '\t' ' ' | tr '\n' ';'))"
    sleep 0.05
  done
}
# shoot NAME: once the window shown holds still, its picture, the probe of that moment and the frames
# the X server gives every window go to the combination's folder.
shoot() {
  local answer
  echo "$shown $output/$combo/$1.png" >&"${settler[1]}"
  read -r answer <&"${settler[0]}"
  [ "$answer" = ok ] || fail "$combo: $1 did not settle"
  request dump
  cp "$probe" "$output/$combo/$1.probe"
  local id left right top bottom
  for id in $(awk -F'\t' '$1 == "top" { print $2 }' "$probe"); do
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',' ; true)
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" -v l="${left:-0}" -v r="${right:-0}" -v t="${top:-0}" -v b="${bottom:-0}" '
      /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
      END { printf "xframe\t%s\t%d %d %d %d\n", id, x - l, y - t, w + l + r, h + t + b }' >>"$output/$combo/$1.probe"
  done
  shots+=" $output/$combo/$1.probe"
}
# asked VERB [ARG...]: a request that must answer "ok".
asked() { request "$@"; [ "$result" = ok ] || fail "$combo: $result"; }
command() { asked command "$1"; }
# modal NAME TITLE VERB [ARG...]: the modal dialog a request opens, shot and closed again.
modal() {
  local name="$1" title="$2"
  shift 2
  asked "$@"
  until_shown modal "$title"
  shoot "$name"
  close_modal
}
# dialog NAME COMMAND TITLE: the modal dialog a command opens.
dialog() { modal "$1" "$3" command "$2"; }
close_modal() {
  request close
  local deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  while request dump && awk -F'\t' '$1 == "top" && $4 == 1 { f = 1 } END { exit !f }' "$probe"; do
    [ "$(session_now)" -lt "$deadline" ] || fail "$combo: the dialog did not close"
    sleep 0.05
  done
}
# beside NAME TITLE VERB [ARG...]: a window beside the others that a request opens, shot and closed again.
beside() {
  local name="$1" title="$2"
  shift 2
  asked "$@"
  until_shown top "$title"
  shoot "$name"
  asked close "$title"
  local deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  while request dump && awk -F'\t' -v p="$title" '$1 == "top" && $5 ~ p { f = 1 } END { exit !f }' "$probe"; do
    [ "$(session_now)" -lt "$deadline" ] || fail "$combo: the window '$title' did not close"
    sleep 0.05
  done
}
# window NAME COMMAND TITLE: a window beside the others that a command opens.
window() { beside "$1" "$3" command "$2"; }
# document NAME COMMAND CLASS: a document window a command opens, shot with the main window.
document() {
  command "$2"
  until_shown doc "$3"
  shoot "$1"
}
close_document() {
  local before
  before=$(grep -c '^doc	' "$probe" || true)
  request close
  local deadline=$(($(session_now) + SESSION_TIMEOUT * 1000))
  while request dump && [ "$(grep -c '^doc	' "$probe" || true)" -ge "$before" ]; do
    [ "$(session_now)" -lt "$deadline" ] || fail "$combo: the document window did not close"
    sleep 0.05
  done
}

run_combination() {
  combo="$1"
  local palette="${combo%-*}" scale="${combo#*-}"
  mkdir -p "$output/$combo"
  rm -f "$output/$combo"/*.png "$output/$combo"/*.probe
  # A fresh user for each start, so that no window keeps a place saved at another scale.
  rm -rf "$XDG_CONFIG_HOME" "$probe" "$probe.request"
  "$driver" config-set General CheckAssocAtStartup 0 >/dev/null
  "$driver" config-set Folder Formula "$docs" >/dev/null
  seq=0
  ZV_PROBE_FILE="$probe" ZV_DARK_PALETTE=$([ "$palette" = dark ] && echo 1 || echo 0) QT_SCALE_FACTOR="$scale" \
    "$program" "$docs/doc.zfr" >>"$WORKDIR/program.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  # The Welcome dialog of a new user comes first.
  until_shown modal '^Welcome$'
  shoot welcome
  close_modal
  until_shown doc 'zv::TFractalForm( |$)'
  shoot main
  # Every page of the tool windows with pages; the first shows from then on.
  local form page
  for form in LayerToolForm FractalToolForm; do
    page=0
    while request tab "$page" "$form" && [ "${result%% *}" = ok ]; do
      local name="$form-$page-$(echo "${result#ok * }" | tr -cd 'A-Za-z')"
      until_shown top '^Zarvex Orbita$'
      shoot "$name"
      page=$((page + 1))
    done
    request tab 0 "$form"
  done

  # What no command opens, opened as the program does: from a button or menu item, or by its function.
  modal associations '^File Type Associations$' open associations
  modal add-connection '^Add Connection$' click 'Add Connection'
  modal select-color '^Select Color$' open color MapSolidColorBox
  beside explore '^Exploring$' open explore CenterReEdit
  modal render-parameters '^Render Parameter File to Disk$' open parameters "$docs/doc.zpr"

  dialog about Help.About '^About$'
  dialog edit-presets Presets.Layer.Define '^Edit Layer Presets$'
  command Options.Options
  until_shown modal '^Options$'
  page=0
  while request tab "$page" && [ "${result%% *}" = ok ]; do
    shoot "options-$page-$(echo "${result#ok * }" | tr -cd 'A-Za-z')"
    page=$((page + 1))
  done
  close_modal
  dialog update-formulas Options.UpdateFormulas '^Update Public Formulas$'
  dialog render Fractal.RenderToDisk "^Render '.*' to Disk$"
  dialog randomize Gradient.RandomizeCustom '^Randomize$'
  dialog adjust Gradient.Adjust '^Adjust$'
  dialog time-settings Animation.TimeSettings '^Time Settings$'
  dialog save-parameters File.SaveParameters '.'
  dialog export-image File.ExportImage '.'
  dialog open File.Open '.'
  dialog select-formula File.New.Fractal '^Select Formula$'

  # The tool windows hidden at first, each shown in the dock bar and hidden again.
  request commands Window.Tool.
  local tool
  for tool in ${result#ok}; do
    [ "${tool#*:}" = 0 ] || continue
    tool="${tool%:*}"
    command "$tool"
    until_shown top '^Zarvex Orbita$'
    shoot "tool-${tool#Window.Tool.}"
    command "$tool"
  done

  document gradient-editor Fractal.Gradient 'zv::TGradientForm( |$)'
  dialog gradient-randomize GradientEditor.RandomizeCustom '^Randomize$'
  close_document
  document formula-editor File.New.Formula 'zv::TEditForm( |$)'
  dialog new-formula Editor.NewEntry '^New Formula$'
  dialog go-to-line Editor.GoToLine '^Go to Line Number$'
  # The editor's find windows stay beside it, each closed by its title.
  window find-text Editor.Find '^Find$'
  window replace-text Editor.Replace '^Replace$'
  window find-formulas Editor.FindFormulas '^Find Formulas$'
  close_document
  document browser File.Browse 'Brows'
  beside find-entries '^Find ' click FindButton
  close_document

  request command File.Exit
  wait_for sh -c "! kill -0 $pid" || fail "$combo: the program did not end"
  wait "$pid" || fail "$combo: the program ended with status $?"
}

# One settle.py for all the shots: a start of its own for each would take longer than many a shot.
coproc settler { exec /usr/bin/python3 "$here/gallery_windows.py" --settle "$SESSION_TIMEOUT"; }
pids+=("$settler_PID")
for combination in "${combinations[@]}"; do
  run_combination "$combination"
done
/usr/bin/python3 "$here/gallery_windows.py" "$width" "$height" "$output/problems.txt" "$here/gallery_known.txt" $shots ||
  fail "windows leave the screen or widgets overlap: see $output/problems.txt"
echo "$script: passed (${combinations[*]})"
