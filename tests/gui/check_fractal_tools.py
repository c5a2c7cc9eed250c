"""Pixel checks of the fractal window's tool bar.

  check_fractal_tools.py SHOT.png X,Y,W,H ...   each button's square shows artwork: enough pixels
                                                that differ from the button's face, in at least
                                                two colours, centred in the button
"""
import sys

from PIL import Image


def main():
    shot = Image.open(sys.argv[1]).convert("RGB")
    failed = 0
    for item in sys.argv[2:]:
        x, y, w, h = map(int, item.split(","))
        button = shot.crop((x, y, x + w, y + h))
        # The face is the commonest colour; a down button's frame lies in the outer ring.
        background = max(button.getcolors(w * h))[1]
        ring = 3
        marked = [(px, py) for py in range(ring, h - ring) for px in range(ring, w - ring)
                  if max(abs(a - b) for a, b in zip(button.getpixel((px, py)), background)) > 40]
        colours = {button.getpixel(p) for p in marked}
        if len(marked) < 20 or len(colours) < 2:
            print(f"the button at {item} shows no artwork ({len(marked)} pixels, {len(colours)} colours)")
            failed = 1
            continue
        # The artwork sits in the middle of the button.
        left = min(p[0] for p in marked)
        right = max(p[0] for p in marked)
        top = min(p[1] for p in marked)
        bottom = max(p[1] for p in marked)
        if abs((left + right) / 2 - (w - 1) / 2) > 3 or abs((top + bottom) / 2 - (h - 1) / 2) > 3:
            print(f"the artwork of the button at {item} is off centre ({left},{top})-({right},{bottom})")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
