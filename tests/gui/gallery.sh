#!/usr/bin/env bash
# Screenshots the control gallery under Xvfb and checks what a person would see first: the window's
# background follows the palette, and double scale doubles the window.
#
#   tests/gui/gallery.sh OUTPUT.png light|dark 1|2 GALLERY [--menu]
set -euo pipefail
output="$1" palette="$2" scale="$3" gallery="$4"
shift 4
here=$(cd "$(dirname "$0")" && pwd)

args=()
[ "$palette" = dark ] && args+=(--dark)
shots=(--window)
if [ "${1:-}" = --menu ]; then
  # The menu is a window of its own: take the whole screen.
  args+=(--menu)
  shots=()
fi
SCREENSHOT_SETTLE=2 "$here/screenshot.sh" "${shots[@]}" --size 2600x2400 "$output" "Control Gallery" \
  env QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb "$gallery" "${args[@]}"
/usr/bin/python3 "$here/check_gallery.py" "$output" "$palette" "$scale" ${1:+--whole-screen}
