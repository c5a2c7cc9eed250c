"""Checks screenshots of the formula editor taken by formula_editor.sh.

  check_editor.py highlighted SHOT.png [dark]   the text shows in several distinct hues (the highlighter's
                                                colours), on a light (or dark) background
  check_editor.py redrawn BEFORE.png AFTER.png  many pixels changed: the fractal window drew again
"""
import sys

import numpy
from PIL import Image


def hues(image):
    """Saturated pixels, grouped into coarse hue buckets: bucket -> count."""
    hsv = numpy.asarray(image.convert("HSV")).reshape(-1, 3).astype(int)
    rgb = numpy.asarray(image.convert("RGB")).reshape(-1, 3).astype(int)
    saturated = (hsv[:, 1] > 90) & (hsv[:, 2] > 90)
    buckets = {}
    for h in (hsv[saturated, 0] // 16):
        buckets[int(h)] = buckets.get(int(h), 0) + 1
    return buckets, rgb


def highlighted(name, mode="light"):
    image = Image.open(name).convert("RGB")
    buckets, rgb = hues(image)
    strong = [b for b, n in buckets.items() if n > 150]
    if len(strong) < 2:
        print(f"only {len(strong)} distinct text hues: {sorted(buckets.items())}", file=sys.stderr)
        return 1
    luminance = rgb @ numpy.array([0.299, 0.587, 0.114])
    dark_share = float((luminance < 80).mean())
    if mode == "dark" and dark_share < 0.4:
        print(f"only {dark_share:.0%} of the screen is dark", file=sys.stderr)
        return 1
    return 0


def redrawn(before_name, after_name):
    before = numpy.asarray(Image.open(before_name).convert("RGB")).astype(int)
    after = numpy.asarray(Image.open(after_name).convert("RGB")).astype(int)
    changed = int((numpy.abs(before - after).sum(axis=2) > 30).sum())
    if changed < 10000:
        print(f"only {changed} pixels changed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    command, *arguments = sys.argv[1:]
    sys.exit({"highlighted": highlighted, "redrawn": redrawn}[command](*arguments))
