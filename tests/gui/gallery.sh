#!/usr/bin/env bash
# Screenshots the control gallery under Xvfb and checks what a person would see first: the window's
# background follows the palette, double scale doubles the window, and the scrolling control keeps
# both rows in view without a horizontal scroll bar.
#
#   tests/gui/gallery.sh OUTPUT.png light|dark 1|2 GALLERY [--menu]
set -euo pipefail
output="$1" palette="$2" scale="$3" gallery="$4"
shift 4
here=$(cd "$(dirname "$0")" && pwd)

rects="${output%.png}.rects"
rm -f "$rects"
args=()
[ "$palette" = dark ] && args+=(--dark)
shots=(--window)
checks=(--rects "$rects")
if [ "${1:-}" = --menu ]; then
  # The menu is a window of its own: take the whole screen once it shows.
  args+=(--menu)
  shots=(--popup)
  checks=(--whole-screen)
fi
"$here/screenshot.sh" "${shots[@]}" --size 2600x2400 "$output" "Control Gallery" \
  env QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb "$gallery" "${args[@]}" --rects "$rects"
/usr/bin/python3 "$here/check_gallery.py" "$output" "$palette" "$scale" "${checks[@]}"
