#!/usr/bin/env bash
# Renders the application icon's PNGs from its SVG (rsvg-convert, Debian's librsvg2-bin). Run it after
# changing the SVG and commit the PNGs with it: the build uses them as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" "$here/zarvex-orbita.svg" --output "$here/zarvex-orbita-$size.png"
done
