"""Checks a screenshot of the control gallery: the background follows the palette, the window has the
size its scale asks for, and each scrolling control shows its first two rows whole, with no horizontal
scroll bar (RECTS, written by the gallery's --rects, says where they lie).

    check_gallery.py SCREENSHOT.png light|dark 1|2 [--whole-screen] [--rects RECTS]
"""
import sys

from PIL import Image, ImageChops, ImageStat


def spread(image):
    low, high = image.convert("L").getextrema()
    return high - low


def check_scrollers(image, rects_path, scale):
    """The rows "Scrolled 1" and "Scrolled 2" start with the same word: drawn whole, the second row's
    picture of it is the first's. A horizontal bar would cover the foot of the second row, and its
    arrow button the bottom of the strip left of the rows, which is otherwise the bare viewport."""
    failures = []
    scrollers = []
    with open(rects_path) as f:
        for line in f:
            kind, *numbers = line.split()
            if kind == "scroller":
                scrollers.append((tuple(int(n) for n in numbers), []))
            elif kind == "row" and scrollers:
                scrollers[-1][1].append(tuple(int(n) for n in numbers[1:]))
    if not scrollers:
        failures.append(f"{rects_path} names no scrolling control")
    for (x, y, w, h), rows in scrollers:
        where = f"scrolling control at {x},{y}"
        rows.sort(key=lambda r: r[1])
        if len(rows) < 2:
            failures.append(f"{where} has {len(rows)} rows")
            continue
        first, second = rows[0], rows[1]
        if second[1] + second[3] > y + h:
            failures.append(f"{where} ({w}x{h}) cuts its second row {second}")
            continue
        word = min(first[2], second[2]) * 6 // 10
        pictures = [image.crop((r[0], r[1], r[0] + word, r[1] + r[3])) for r in (first, second)]
        if spread(pictures[0]) < 30:
            failures.append(f"{where}: the first row shows no text")
        difference = ImageChops.difference(*pictures).convert("L").getextrema()[1]
        if difference > 24:
            failures.append(f"{where}: the second row differs from the first by {difference} levels")
        strip = image.crop((first[0] - 2 * scale, y + 3 * scale, first[0], y + h - 3 * scale))
        if spread(strip) > 8:
            failures.append(f"{where}: the strip left of its rows is not bare (a horizontal scroll bar?)")
    return failures


def main():
    path, palette, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])
    whole_screen = "--whole-screen" in sys.argv[4:]
    rects = sys.argv[sys.argv.index("--rects") + 1] if "--rects" in sys.argv[4:] else None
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
    if rects:
        failures += check_scrollers(image, rects, scale)
    for failure in failures:
        print(f"{path}: {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
