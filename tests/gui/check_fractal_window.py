"""Pixel checks of the fractal window test.

  check_fractal_window.py same SHOT.png X Y W H IMAGE.png   the screen area shows the image exactly
  check_fractal_window.py differs SHOT.png X Y W H IMAGE.png  the screen area shows another picture
"""
import sys

from PIL import Image, ImageChops


def area(shot, x, y, w, h):
    return Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))


def main():
    kind, shot, x, y, w, h, image = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7]), sys.argv[7]
    seen = area(shot, x, y, w, h)
    want = Image.open(image).convert("RGB")
    if seen.size != want.size:
        print(f"the window shows {seen.size}, the image is {want.size}")
        return 1
    diff = ImageChops.difference(seen, want)
    box = diff.getbbox()
    if kind == "same" and box is not None:
        count = sum(1 for p in diff.getdata() if p != (0, 0, 0))
        print(f"{count} pixels differ, within {box}")
        return 1
    if kind == "differs":
        count = sum(1 for p in diff.getdata() if max(p) > 8)
        if count < w * h // 4:
            print(f"only {count} pixels changed")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
