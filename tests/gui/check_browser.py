"""Pixel checks of the browser's screenshots; each rectangle is in screen pixels as the probe gives it.

    check_browser.py right-aligned SHOT X Y W H   the text of a list cell stands at its right edge
    check_browser.py highlighted SHOT X Y W H     a tree row is drawn in the selection's colour
    check_browser.py same SHOT OTHER X Y W H      the area looks the same in both shots
"""
import sys

from PIL import Image


def crop(shot, x, y, w, h):
    return Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))


def ink_columns(cell):
    """The columns of the cell that hold text: pixels far from the cell's most common colour."""
    w, h = cell.size
    pixels = cell.load()
    counts = {}
    for yy in range(h):
        for xx in range(w):
            counts[pixels[xx, yy]] = counts.get(pixels[xx, yy], 0) + 1
    background = max(counts, key=counts.get)
    return [xx for xx in range(w)
            if any(sum(abs(a - b) for a, b in zip(pixels[xx, yy], background)) > 200 for yy in range(h))]


def main(argv):
    mode = argv[1]
    if mode == "right-aligned":
        shot, (x, y, w, h) = argv[2], map(int, argv[3:7])
        columns = ink_columns(crop(shot, x, y, w, h))
        if not columns:
            sys.exit(f"{shot}: no text in the cell at {x} {y} {w} {h}")
        left, right = columns[0], columns[-1]
        if right < w - 12 or left < w // 4:
            sys.exit(f"{shot}: the text of the cell at {x} {y} {w} {h} spans {left}..{right} of {w}: not right-aligned")
    elif mode == "highlighted":
        shot, (x, y, w, h) = argv[2], map(int, argv[3:7])
        row = crop(shot, x, y, w, h)
        coloured = sum(1 for r, g, b in row.getdata() if max(r, g, b) - min(r, g, b) > 60)
        if coloured * 3 < w * h:
            sys.exit(f"{shot}: the row at {x} {y} {w} {h} is not drawn selected ({coloured} of {w * h} coloured)")
    elif mode == "same":
        shot, other, (x, y, w, h) = argv[2], argv[3], map(int, argv[4:8])
        if list(crop(shot, x, y, w, h).getdata()) != list(crop(other, x, y, w, h).getdata()):
            sys.exit(f"{shot} and {other} differ at {x} {y} {w} {h}")
    else:
        sys.exit(f"unknown check {mode}")


if __name__ == "__main__":
    main(sys.argv)
