"""Checks a screenshot of the control gallery: the background follows the palette and the window has
the size its scale asks for.

    check_gallery.py SCREENSHOT.png light|dark 1|2 [--whole-screen]
"""
import sys

from PIL import Image, ImageStat


def main():
    path, palette, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])
    whole_screen = "--whole-screen" in sys.argv[4:]
    image = Image.open(path).convert("RGB")
    width, height = image.size
    failures = []
    if not whole_screen:
        # The gallery needs about 1000 logical pixels across.
        if width < 900 * scale:
            failures.append(f"window {width}x{height} is too narrow for scale {scale}")
        if scale == 1 and width > 1800:
            failures.append(f"window {width}x{height} is too wide for scale 1")
        # The strip along the left edge is window background.
        corner = image.crop((0, height // 3, max(1, 3 * scale), 2 * height // 3))
        level = sum(ImageStat.Stat(corner).mean) / 3
        if palette == "dark" and level > 90:
            failures.append(f"background level {level:.0f} is not dark")
        if palette == "light" and level < 170:
            failures.append(f"background level {level:.0f} is not light")
    # Some text colour must stand out from the background: the picture is not blank.
    extrema = image.convert("L").getextrema()
    if extrema[1] - extrema[0] < 120:
        failures.append(f"the picture has too little contrast {extrema}")
    for failure in failures:
        print(f"{path}: {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
