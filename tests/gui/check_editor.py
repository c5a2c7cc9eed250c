"""Checks screenshots of the formula editor taken by formula_editor.sh.

  check_editor.py highlighted SHOT.png [dark]   the text shows in several distinct hues (the highlighter's
                                                colours), on a light (or dark) background
  check_editor.py redrawn BEFORE.png AFTER.png  many pixels changed: the fractal window drew again
  check_editor.py loaded SHOT.png BEFORE.png X Y W H
                                                the editor's text area at X Y (W by H) shows a new text:
                                                it differs from BEFORE.png there, holds 6 lines of text
                                                or more, some of it in a highlighter's colour, on a light background
  check_editor.py caption SHOT.png X Y W        the title bar of the frame at X Y (W wide) shows its caption
                                                whole: the window manager shortens a caption that does not
                                                fit to what leaves a few pixels beside the window's buttons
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


def loaded(name, before_name, x, y, w, h, lines=6):
    box = tuple(int(v) for v in (x, y, int(x) + int(w), int(y) + int(h)))
    area = Image.open(name).convert("RGB").crop(box)
    before = numpy.asarray(Image.open(before_name).convert("RGB").crop(box)).astype(int)
    pixels = numpy.asarray(area).astype(int)
    if int((numpy.abs(pixels - before).sum(axis=2) > 30).sum()) < 200:
        print("the text area did not change", file=sys.stderr)
        return 1
    luminance = pixels @ numpy.array([0.299, 0.587, 0.114])
    if numpy.median(luminance) < 180:
        print("the text area is not light", file=sys.stderr)
        return 1
    # A line of text: a run of pixel rows with ink on them.
    inked = (luminance < 150).sum(axis=1) >= 3
    count = int((inked[1:] & ~inked[:-1]).sum() + inked[0])
    buckets, _ = hues(area)
    strong = [b for b, n in buckets.items() if n > 20]
    if count < int(lines) or not strong:
        print(f"{count} lines of text, {len(strong)} highlighted hues", file=sys.stderr)
        return 1
    return 0


def caption(name, x, y, w):
    image = numpy.asarray(Image.open(name).convert("RGB")).astype(int)
    x, y, w = int(x), int(y), int(w)
    # The title bar's white ink (caption, icon and button glyphs) by column, in runs.
    band = image[y + 3:y + 17, x:x + w]
    columns = numpy.nonzero((band.min(axis=2) > 225).any(axis=0))[0]
    runs = []
    for column in columns:
        if runs and column - runs[-1][1] <= 3:
            runs[-1][1] = column
        else:
            runs.append([int(column), int(column)])
    # The icon first, the three buttons last, the caption's words between.
    if len(runs) < 5:
        print(f"no caption between the icon and the buttons: {runs}", file=sys.stderr)
        return 1
    words, left, right = runs[1:-3], runs[0][1], runs[-3][0]
    gaps = (words[0][0] - left, right - words[-1][1])
    if min(gaps) < 16:
        print(f"the caption {words[0][0]}..{words[-1][1]} fills the bar from {left} to {right}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    command, *arguments = sys.argv[1:]
    sys.exit({"highlighted": highlighted, "redrawn": redrawn, "loaded": loaded, "caption": caption}[command](*arguments))
