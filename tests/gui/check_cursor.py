"""The mouse cursor the X server shows, as XFixes reports it (what a person sees, whatever the program
asked for).

  check_cursor.py WIDTH HEIGHT HOTX HOTY   the cursor is an image of that size with that hot spot
  check_cursor.py named NAME               the cursor is the theme's cursor of that name (left_ptr: the arrow)
  check_cursor.py show                     prints width, height, hot spot and name
"""
import ctypes
import ctypes.util
import sys


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def current_cursor():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("check_cursor.py: no display")
    try:
        image = xfixes.XFixesGetCursorImage(display)
        if not image:
            sys.exit("check_cursor.py: the server reports no cursor")
        c = image.contents
        found = (c.width, c.height, c.xhot, c.yhot, c.name.decode() if c.name else "")
        x11.XFree(image)
        return found
    finally:
        x11.XCloseDisplay(display)


def main():
    width, height, xhot, yhot, name = current_cursor()
    args = sys.argv[1:]
    if args == ["show"]:
        print(width, height, xhot, yhot, name or "-")
        return 0
    if args[0] == "named":
        matches = name == args[1]
    else:
        matches = (width, height, xhot, yhot) == tuple(map(int, args))
    if not matches:
        print(f"check_cursor.py: the cursor is {width}x{height} with its hot spot at {xhot},{yhot} "
              f"({name or 'no name'}), not {' '.join(args)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
