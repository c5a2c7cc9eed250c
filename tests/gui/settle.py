"""Waits until a window (or the whole screen) has painted and holds still, in place of a fixed sleep:
the picture is grabbed again and again until it shows more than one colour and has not changed for a
while. A blinking text cursor does not count as a change. The deadline counts from the picture's last
change, so a loaded machine that still paints never fails the wait; it fails when the picture stays
unpainted, unchanged from --changed-from, or when the deadline passes without a change.

    settle.py [WINDOW] [--changed-from PNG] [--save PNG] [--quiet SECONDS] [--timeout SECONDS]

    WINDOW          an X window id; the root window (the whole screen) when left out
    --changed-from  first wait until the picture differs from this one (a click took effect)
    --save          save the settled picture
    --quiet         how long the picture must stay the same, default 0.3 seconds
    --timeout       the deadline after the last change, default 20 seconds
"""
import argparse
import subprocess
import sys
import time

import numpy
from PIL import Image


def grab(window):
    """The window's pixels as 32-bit values 0xRRGGBB; None while the window cannot be read (not mapped
    yet, gone). xwd's dump is read as it is: that is several times quicker than a converted picture,
    which matters at double scale on a loaded machine."""
    result = subprocess.run(["xwd", "-silent", *(["-root"] if window == "root" else ["-id", window])],
                            capture_output=True, timeout=60)
    data = result.stdout
    if result.returncode != 0 or len(data) < 100:
        return None
    header = numpy.frombuffer(data, dtype=">u4", count=25)
    header_size, depth, width, height, byte_order = header[0], header[3], header[4], header[5], header[7]
    bits, line, colours = header[11], header[12], header[19]
    if bits not in (24, 32) or depth < 24:
        raise SystemExit(f"settle.py: a {depth}-bit screen of {bits} bits a pixel is not supported")
    start = int(header_size + 12 * colours)
    height, width, line = int(height), int(width), int(line)
    if len(data) < start + height * line:
        return None
    rows = numpy.frombuffer(data, dtype=numpy.uint8, count=height * line, offset=start).reshape(height, line)
    pixels = rows[:, :width * bits // 8].reshape(height, width, bits // 8).astype(numpy.uint32)
    if byte_order != 0:
        pixels = pixels[:, :, ::-1]
    pixels = sum(pixels[:, :, i] << (8 * i) for i in range(bits // 8))
    masks = [int(m) for m in header[14:17]]
    if masks == [0xFF0000, 0xFF00, 0xFF]:
        return pixels & 0xFFFFFF
    red, green, blue = (((pixels & m) >> ((m & -m).bit_length() - 1)) & 0xFF for m in masks)
    return red << 16 | green << 8 | blue


def changed(a, b):
    """Whether two pictures differ by more than a text cursor, a bar at most 6 pixels wide."""
    if a.shape != b.shape:
        return True
    if numpy.array_equal(a, b):
        return False
    rows, columns = numpy.nonzero(a != b)
    return columns.max() - columns.min() >= 6 or rows.max() - rows.min() >= 80


def painted(picture):
    return picture is not None and picture.min() != picture.max()


def wait_still(window, quiet, timeout, reference=None):
    """The picture once it has painted, differs from reference (when given) and has held still for
    quiet seconds; None when timeout seconds pass without a change. The deadline counts from the last
    change: a window that still paints on a loaded machine is waited for."""
    deadline = time.monotonic() + timeout
    last, since = None, 0.0
    while time.monotonic() < deadline:
        now = grab(window)
        if not painted(now) or (reference is not None and not changed(now, reference)):
            last = None
        elif last is None or changed(now, last):
            # Once changed, the reference no longer matters: the picture only has to hold still.
            last, since, reference = now, time.monotonic(), None
            deadline = since + timeout
        elif time.monotonic() - since >= quiet:
            return now
        time.sleep(0.05)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("window", nargs="?", default="root")
    parser.add_argument("--changed-from")
    parser.add_argument("--save")
    parser.add_argument("--quiet", type=float, default=0.3)
    parser.add_argument("--timeout", type=float, default=20)
    options = parser.parse_args()
    reference = None
    if options.changed_from:
        rgb = numpy.asarray(Image.open(options.changed_from).convert("RGB"), dtype=numpy.uint32)
        reference = rgb[:, :, 0] << 16 | rgb[:, :, 1] << 8 | rgb[:, :, 2]
    if wait_still(options.window, options.quiet, options.timeout, reference) is None:
        # A picture that changes keeps the wait going: what failed is the painting or the first change.
        what = "the screen" if options.window == "root" else f"window {options.window}"
        waited = f"paint or change from {options.changed_from}" if reference is not None else "paint"
        print(f"settle.py: {what} did not {waited} within {options.timeout:g} seconds", file=sys.stderr)
        return 1
    # The picture kept is import's: it reads a window of another depth (a translucent one) on its own,
    # where the screen's dump shows what the server made of it.
    if options.save and subprocess.run(["import", "-window", options.window, options.save]).returncode != 0:
        print(f"settle.py: could not save {options.save}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
