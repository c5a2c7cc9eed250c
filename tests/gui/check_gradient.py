"""Checks of the gradient editor's screenshots.

  check_gradient.py recoloured BEFORE AFTER   many pixels changed between the two shots (the fractal
                                               window and the curves took the new colours)
  check_gradient.py dark SHOT                  most of the window is dark
  check_gradient.py region same|differs BEFORE AFTER X Y W H
                                               the rectangle of the two shots holds the very same
                                               pixels, or many differ (the fractal window's picture)
  check_gradient.py pixel SHOT X Y R G B       the pixel at X, Y has that very colour (a handle's fill)
"""
import sys

from PIL import Image, ImageChops


def recoloured(before, after):
    a, b = Image.open(before).convert("RGB"), Image.open(after).convert("RGB")
    if a.size != b.size:
        return f"sizes differ: {a.size} {b.size}"
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 24 else 0)
    changed = sum(1 for v in diff.getdata() if v)
    if changed < 20000:
        return f"only {changed} pixels changed"
    return None


def dark(shot):
    image = Image.open(shot).convert("L")
    pixels = list(image.getdata())
    share = sum(1 for v in pixels if v < 100) / len(pixels)
    if share < 0.4:
        return f"only {share:.0%} of the pixels are dark"
    return None


def region(how, before, after, x, y, w, h):
    box = tuple(map(int, (x, y))) + (int(x) + int(w), int(y) + int(h))
    a, b = (Image.open(shot).convert("RGB").crop(box) for shot in (before, after))
    diff = ImageChops.difference(a, b).convert("L")
    if how == "same":
        changed = sum(1 for v in diff.getdata() if v)
        return f"{changed} pixels differ" if changed else None
    changed = sum(1 for v in diff.getdata() if v > 24)
    return None if changed >= 500 else f"only {changed} pixels changed"


def pixel(shot, x, y, r, g, b):
    found = Image.open(shot).convert("RGB").getpixel((int(x), int(y)))
    wanted = (int(r), int(g), int(b))
    return None if found == wanted else f"{x},{y} is {found}, not {wanted}"


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    error = {"recoloured": recoloured, "dark": dark, "region": region, "pixel": pixel}[kind](*args)
    if error:
        print(f"check_gradient.py {kind}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
