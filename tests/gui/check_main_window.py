"""Checks screenshots of the main window taken by main_window.sh.

  check_main_window.py rolled FIRST.png ROLLED.png   the dock bar's column shows panels at first and
                                                     the client area once rolled in
  check_main_window.py dark SHOT.png                 the window is dark
  check_main_window.py title SHOT.png X Y W H       the window manager's title bar at X Y (W x H) is
                                                     drawn, with buttons at its right end
  check_main_window.py sharp SHOT.png                the tool bar artwork is drawn at the screen's scale,
                                                     not enlarged from single-scale pixels
"""
import sys

from PIL import Image


def luminance(rgb):
    r, g, b = rgb[:3]
    return 0.299 * r + 0.587 * g + 0.114 * b


def close(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a[:3], b[:3]))


def rolled(first_name, rolled_name):
    first = Image.open(first_name).convert("RGB")
    after = Image.open(rolled_name).convert("RGB")
    w, h = first.size
    # A point in the dock bar's column (right) and one in the client area (left third), half-way down.
    dock_point, area_point = (w - 100, h // 2), (w // 3, h // 2)
    if close(first.getpixel(dock_point), first.getpixel(area_point)):
        print("the first start shows no dock bar panels at the right", file=sys.stderr)
        return 1
    if not close(after.getpixel(dock_point), after.getpixel(area_point)):
        print(f"rolled in, the right column shows {after.getpixel(dock_point)}, not the client area's "
              f"{after.getpixel(area_point)}", file=sys.stderr)
        return 1
    return 0


def dark(name):
    image = Image.open(name).convert("RGB")
    w, h = image.size
    # Below the window manager's title bar: the menu bar, the bars, the client area, the dock bar.
    region = image.crop((0, 40, w, h))
    pixels = list(region.getdata())
    mean = sum(luminance(p) for p in pixels) / len(pixels)
    if mean > 90:
        print(f"mean luminance {mean:.0f} is not dark", file=sys.stderr)
        return 1
    return 0


def sharp(name):
    image = Image.open(name).convert("RGB")
    # The tool bar's artwork holds the highlight colour (its folders and marks); find it top left.
    w, h = image.size
    box = None
    accent = None
    for y in range(0, min(h, 260)):
        for x in range(0, min(w, 400)):
            r, g, b = image.getpixel((x, y))
            if b > 150 and b > r + 60 and g > r + 30:
                accent = (r, g, b)
                box = (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)) if box else (x, y, x, y)
    if not box:
        print("no tool bar artwork found", file=sys.stderr)
        return 1
    # Artwork enlarged from single-scale pixels is made of uniform 2 x 2 blocks; artwork drawn at the
    # scale has edges inside such blocks, whichever way the blocks are aligned.
    for dx in (0, 1):
        for dy in (0, 1):
            mixed = 0
            for y in range(box[1] + dy, box[3] - 1, 2):
                for x in range(box[0] + dx, box[2] - 1, 2):
                    block = {image.getpixel((x + i, y + j)) for i in (0, 1) for j in (0, 1)}
                    mixed += len(block) > 1
            if mixed == 0:
                print(f"the artwork in {box} is made of 2 x 2 blocks", file=sys.stderr)
                return 1
    if box[3] - box[1] < 20:
        print(f"the artwork in {box} is not drawn at double size", file=sys.stderr)
        return 1
    return 0


def title(name, x, y, w, h):
    image = Image.open(name).convert("RGB")
    if h < 8 or x < 0 or y < 0 or x + w > image.width or y + h > image.height:
        print(f"the title bar {x} {y} {w} x {h} is not on the {image.width} x {image.height} screen", file=sys.stderr)
        return 1
    bar = image.crop((x, y, x + w, y + h))
    # The screen behind the windows is black: the bar is drawn across its width.
    blank = sum(1 for p in bar.getdata() if max(p) < 8)
    if blank > w * h // 20:
        print(f"{blank} of the title bar's {w * h} pixels are the bare screen", file=sys.stderr)
        return 1
    # The buttons at its right end (close last) are marks on the bar: at least two levels of grey
    # apart in the last 60 pixels.
    end = [luminance(p) for p in image.crop((x + w - 60, y + 2, x + w - 2, y + h - 2)).getdata()]
    if max(end) - min(end) < 60:
        print(f"no buttons at the right end of the title bar (levels {min(end):.0f} to {max(end):.0f})",
              file=sys.stderr)
        return 1
    return 0


def main():
    kind = sys.argv[1]
    if kind == "rolled":
        return rolled(sys.argv[2], sys.argv[3])
    if kind == "dark":
        return dark(sys.argv[2])
    if kind == "title":
        return title(sys.argv[2], *(int(v) for v in sys.argv[3:7]))
    if kind == "sharp":
        return sharp(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
