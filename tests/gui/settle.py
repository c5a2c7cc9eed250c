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
import ctypes
import subprocess
import sys
import time

from PIL import Image, ImageChops

# How an image of 32 or 24 bits a pixel (with the usual masks 0xFF0000, 0xFF00, 0xFF) lays out its
# bytes, by its byte order, as PIL's raw decoders name them.
RAW_MODES = {(32, 0): "BGRX", (32, 1): "XRGB", (24, 0): "BGR", (24, 1): "RGB"}


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    # The leading fields; the buffer is made large enough for the whole structure.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("rest", ctypes.c_char * 160)]


class Screen:
    """One connection to the display for every grab: a test waits by grabbing many times a second, and
    a program started for each grab (xwd) took most of a waiting test's CPU time on a loaded machine."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        # A window that is gone or not mapped yet is an error the test waits out, not the end of it.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
        self.x.XSetErrorHandler(self.handler)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("settle.py: cannot open the display")

    def grab(self, window):
        target = self.x.XDefaultRootWindow(self.display) if window == "root" else int(window, 0)
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, target, ctypes.byref(attributes)):
            return None
        width, height = attributes.width, attributes.height
        if width <= 0 or height <= 0:
            return None
        ZPIXMAP, ALL_PLANES = 2, ctypes.c_ulong(-1).value
        # A failed request is answered by the error handler, within the call.
        image = self.x.XGetImage(self.display, target, 0, 0, width, height, ALL_PLANES, ZPIXMAP)
        if not image:
            return None
        try:
            i = image.contents
            mode = RAW_MODES.get((i.bits_per_pixel, i.byte_order))
            masks = [i.red_mask, i.green_mask, i.blue_mask]
            if mode is None or i.depth < 24 or masks != [0xFF0000, 0xFF00, 0xFF]:
                raise SystemExit(f"settle.py: a {i.depth}-bit screen of {i.bits_per_pixel} bits a pixel is not supported")
            data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
            return Image.frombuffer("RGB", (i.width, i.height), data, "raw", mode, i.bytes_per_line, 1)
        finally:
            self.x.XDestroyImage(image)


screen = None


def grab(window):
    """The window's pixels as an RGB picture; None while the window cannot be read (not mapped yet,
    gone)."""
    global screen
    if screen is None:
        screen = Screen()
    return screen.grab(window)


def changed(a, b):
    """Whether two pictures differ by more than a text cursor, a bar at most 6 pixels wide."""
    if a.size != b.size:
        return True
    box = ImageChops.difference(a, b).getbbox()
    if box is None:
        return False
    left, top, right, bottom = box
    return right - 1 - left >= 6 or bottom - 1 - top >= 80


def painted(picture):
    return picture is not None and any(low != high for low, high in picture.getextrema())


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
        # A few looks within the quiet time are enough; each costs the X server and this process a
        # copy of the picture.
        time.sleep(min(0.1, quiet / 3))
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
        reference = Image.open(options.changed_from).convert("RGB")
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
