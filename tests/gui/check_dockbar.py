"""Checks a screenshot taken in the middle of a tool-window drag: what stands at the rectangle.

    check_dockbar.py SCREENSHOT.png window|overlay|frame X Y WIDTH HEIGHT

window   a floating tool window: its caption is one flat colour along a stretch of its width
overlay  the half-transparent overlay: the area is tinted with the selection colour (blue)
frame    the patterned frame: a 4-pixel band along the left edge alternates two colours pixel by pixel
"""
import sys

from PIL import Image, ImageStat


def caption_is_flat(image, x, y, width):
    # The caption row below the title's baseline, between the title and the buttons.
    row = [image.getpixel((px, y + 6)) for px in range(x + width // 2 - 20, x + width // 2 + 10)]
    return len(set(row)) == 1, row[0]


def tinted(image, x, y, width, height):
    region = image.crop((x + 6, y + 26, x + width - 6, y + height - 6))
    red, green, blue = ImageStat.Stat(region).mean[:3]
    return blue > red + 40, (round(red), round(green), round(blue))


def patterned(image, x, y, height):
    # Down the band's second column: neighbours differ, and two colours take turns.
    column = [image.getpixel((x + 1, py)) for py in range(y + 8, y + height - 8)]
    changes = sum(1 for a, b in zip(column, column[1:]) if a != b)
    return changes >= 0.9 * (len(column) - 1) and len(set(column)) == 2, len(set(column))


def main():
    path, kind = sys.argv[1], sys.argv[2]
    x, y, width, height = (int(value) for value in sys.argv[3:7])
    image = Image.open(path).convert("RGB")
    if kind == "window":
        ok, detail = caption_is_flat(image, x, y, width)
    elif kind == "overlay":
        ok, detail = tinted(image, x, y, width, height)
    else:
        ok, detail = patterned(image, x, y, height)
    if not ok:
        print(f"{path}: no {kind} at {x},{y} {width}x{height} ({detail})", file=sys.stderr)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
