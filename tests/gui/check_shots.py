"""Checks the screenshots that screenshot.sh takes for the tests of single windows.

  check_shots.py message-box SHOT.png BUTTONS   the box alone on the screen, in its middle: light, its icon
                                                 at the left in the highlight colours, a line of dark text
                                                 beside it, and BUTTONS buttons of one size in a row below
  check_shots.py dark-dock SHOT.png STATE       the dock-bar demo's window (saved alone) under a dark
                                                 palette: dark throughout, each docked panel (from the
                                                 demo's STATE) under a caption in the highlight colour with
                                                 light text, its body dark with light text
  check_shots.py eyedrop-bar SHOT.png X Y W H   the eyedrop bar at X Y (W by H) on the screen: filled in
                                                 the light button colour, a shadow line at its left, right
                                                 and bottom and none at its top, and the artwork of both
                                                 its buttons
  check_shots.py error-box SHOT.png X Y W H     an error box at X Y (W by H): light, its red icon at the
                                                 left, a line of dark text beside it and one button below
  check_shots.py main-window SHOT.png X Y W H   Zv5's main window at X Y (W by H): neither black nor
                                                 blank, the dock bar's panel captions in the highlight
                                                 colour at the right, the tool bar's artwork at the top left
  check_shots.py options-page SHOT.png PALETTE  a page of the Options dialog (saved alone), light or dark:
                                                 the dialog's face in the palette's tone, and text in the
                                                 contrasting tone on the page, in the tabs at its top and in
                                                 the OK and Cancel row at its bottom
  check_shots.py browse-dialog SHOT.png X Y W H the browser's open or save dialog at X Y (W by H): light, the
                                                 selected tree node in the highlight colour in the left part,
                                                 lines of dark text in the list beside it, and button
                                                 captions at the bottom right
  check_shots.py browse-thumbnails SHOT.png X Y W H the browser list at X Y (W by H) in the Thumbnails style:
                                                 two or more rows of pictures in black frames on the
                                                 light background, of many colours
  check_shots.py one-hue SHOT.png HUE X Y W H   a picture at X Y (W by H) coloured by a gradient of one
                                                 colour (red, green or blue): most of it that colour, and
                                                 every coloured pixel of it that hue
"""
import sys

import numpy
from PIL import Image


def load(name):
    return numpy.asarray(Image.open(name).convert("RGB"), dtype=numpy.int16)


def luminance(pixels):
    return 0.299 * pixels[..., 0] + 0.587 * pixels[..., 1] + 0.114 * pixels[..., 2]


def highlight(pixels):
    """The highlight (selection) blue of both palettes."""
    return (pixels[..., 2] > 150) & (pixels[..., 2] > pixels[..., 0] + 80)


def runs(flags):
    """(start, end) of each run of true values."""
    result, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            result.append((start, i))
            start = None
    return result


def message_box(name, buttons):
    screen = load(name)
    height, width = screen.shape[:2]
    rows, columns = numpy.nonzero(screen.max(axis=2) > 0)
    if rows.size == 0:
        return ["the screen is black"]
    top, bottom, left, right = rows.min(), rows.max() + 1, columns.min(), columns.max() + 1
    failures = []
    if abs((left + right) - width) > 4 or abs((top + bottom) - height) > 4:
        failures.append(f"the box {left},{top} to {right},{bottom} is not in the middle of the screen")
    return failures + box_contents(screen[top:bottom, left:right], buttons)


def error_red(pixels):
    """The red of the error icon."""
    return (pixels[..., 0] > 150) & (pixels[..., 0] > pixels[..., 2] + 80)


def box_contents(box, buttons, icon=highlight):
    """A message box's inside: light, its icon (pixels ICON picks) at the left, text beside it, BUTTONS
    buttons below."""
    failures = []
    background = numpy.median(luminance(box))
    if background < 170:
        failures.append(f"the box is not light (level {background:.0f})")
    # Upper half: the icon at the left, the text to its right.
    upper = box[:box.shape[0] // 2]
    icon_columns = numpy.nonzero(icon(upper).any(axis=0))[0]
    if icon_columns.size == 0 or icon_columns.max() > 60:
        failures.append(f"no icon in the {icon.__doc__.split()[1]} colour at the left of the box")
        return failures
    text = luminance(upper[:, icon_columns.max() + 8:]) < 80
    if numpy.count_nonzero(text) < 200:
        failures.append(f"no line of text beside the icon ({numpy.count_nonzero(text)} dark pixels)")
    # Lower half: the buttons are the columns that differ from the box's background, with bare gaps
    # between them.
    lower = box[box.shape[0] // 2:, 2:-2]
    marked = (numpy.abs(luminance(lower) - background) > 30).any(axis=0)
    found = [(a, b) for a, b in runs(marked) if b - a >= 40]
    widths = [b - a for a, b in found]
    if len(found) != buttons or (widths and max(widths) - min(widths) > 2):
        failures.append(f"the buttons are {len(found)} of widths {widths}, not {buttons} of one width")
    return failures


def dark_dock(name, state_name):
    window = load(name)
    failures = []
    level = luminance(window).mean()
    if level > 60:
        failures.append(f"the window is not dark (mean level {level:.0f})")
    main, panels = None, []
    with open(state_name) as f:
        for line in f:
            words = line.split()
            if words[0] == "main":
                main = [int(v) for v in words[1:5]]
            elif words[0] == "tool" and words[3] == "docked":
                panels.append((words[1], [int(v) for v in words[4:8]]))
    if main is None or not panels:
        return failures + [f"{state_name} names no main window or no docked panel"]
    for title, (x, y, w, h) in panels:
        x, y = x - main[0], y - main[1]
        panel = window[y:y + h, x:x + w]
        blue_rows = highlight(panel).mean(axis=1) > 0.6
        bands = runs(blue_rows)
        if not bands or bands[0][0] > 6 or bands[0][1] - bands[0][0] < 12:
            failures.append(f"{title}: no caption in the highlight colour at its top ({bands[:2]})")
            continue
        caption, body = panel[bands[0][0]:bands[0][1]], panel[bands[0][1] + 4:]
        if numpy.count_nonzero(luminance(caption) > 200) < 20:
            failures.append(f"{title}: the caption's text is not light")
        body_level = luminance(body).mean()
        if body_level > 80:
            failures.append(f"{title}: the body is not dark (level {body_level:.0f})")
        if numpy.count_nonzero(luminance(body) > 170) < 20:
            failures.append(f"{title}: the body shows no light text")
    return failures


def region(name, x, y, w, h, clipped=False):
    """The part of the screenshot at X Y (W by H), or None when it is not wholly on the picture (with
    CLIPPED, when less than most of it is: a maximized window's frame may reach past the screen)."""
    screen = load(name)
    part = screen[max(y, 0):y + h, max(x, 0):x + w]
    whole = x >= 0 and y >= 0 and part.shape[:2] == (h, w)
    return part if whole or (clipped and part.shape[0] * part.shape[1] >= 0.8 * w * h) else None


def eyedrop_bar(name, x, y, w, h):
    bar = region(name, x, y, w, h)
    if bar is None:
        return [f"the bar at {x},{y} ({w} by {h}) is not on the screen"]
    level = luminance(bar)
    fill = numpy.median(level[1:-1, 1:-1])
    failures = []
    if fill < 170:
        failures.append(f"the bar is not filled in the light button colour (level {fill:.0f})")
    for where, line in (("left", level[:, 0]), ("right", level[:, -1]), ("bottom", level[-1, :])):
        if line.mean() > fill - 40:
            failures.append(f"no shadow line at the bar's {where} (level {line.mean():.0f} on {fill:.0f})")
    if level[0, 1:-1].mean() < fill - 15:
        failures.append("a line at the bar's top, where it meets the edit")
    # Each button's artwork: pixels well off the fill, in the left and in the right half.
    inside = numpy.abs(level[1:-1, 1:-1] - fill) > 60
    for where, half in (("explore (left)", inside[:, :(w - 2) // 2]), ("eyedropper (right)", inside[:, (w - 2) // 2:])):
        if numpy.count_nonzero(half) < 12:
            failures.append(f"no artwork on the {where} button ({numpy.count_nonzero(half)} marked pixels)")
    return failures


def error_box(name, x, y, w, h):
    box = region(name, x, y, w, h)
    if box is None:
        return [f"the box at {x},{y} ({w} by {h}) is not on the screen"]
    return box_contents(box, 1, icon=error_red)


def main_window(name, x, y, w, h):
    window = region(name, x, y, w, h, clipped=True)
    if window is None:
        return [f"the window at {x},{y} ({w} by {h}) is not on the screen"]
    level = luminance(window)
    failures = []
    if level.mean() < 60 or level.std() < 15:
        failures.append(f"the window is black or blank (level {level.mean():.0f}, spread {level.std():.0f})")
    # The dock bar at the right: its panels' captions are rows in the highlight colour.
    dock = window[:, -window.shape[1] // 5:]
    captions = runs(highlight(dock).mean(axis=1) > 0.5)
    if len(captions) < 3:
        failures.append(f"the dock bar shows {len(captions)} panel captions, not three or more")
    # The tool bar's artwork and the menu's captions: dark marks at the top left.
    marks = numpy.count_nonzero(level[:120, :300] < 100)
    if marks < 60:
        failures.append(f"no tool bar artwork at the window's top left ({marks} dark pixels)")
    return failures


def options_page(name, palette):
    level = luminance(load(name))
    height, width = level.shape
    failures = []
    face = numpy.median(level)
    if palette == "dark" and face > 110:
        failures.append(f"the dialog is not dark (median level {face:.0f})")
    if palette != "dark" and face < 150:
        failures.append(f"the dialog is not light (median level {face:.0f})")
    text = level > face + 90 if palette == "dark" else level < face - 90
    # The tabs at the top and the OK and Cancel row at the bottom: nothing is cut off.
    for what, rows in (("the page tabs", text[:height // 8]), ("the buttons", text[height * 7 // 8:])):
        if numpy.count_nonzero(rows) < 40:
            failures.append(f"no text where {what} belong")
    if numpy.count_nonzero(text[height // 8:height * 7 // 8]) < 200:
        failures.append("the page is empty")
    return failures


def browse_dialog(name, x, y, w, h):
    dialog = region(name, x, y, w, h)
    level = luminance(dialog)
    failures = []
    if numpy.mean(level > 180) < 0.5:
        failures.append("the dialog is not light")
    # The panes lie below the location box and above the memo and the buttons.
    top, bottom = 30, int(h * 0.7)
    tree = dialog[top:bottom, : int(w * 0.3)]
    rows = runs(highlight(tree).mean(axis=1) > 0.3)
    if not any(12 <= end - start <= 30 for start, end in rows):
        failures.append("no selected tree node in the highlight colour at the left")
    text_rows = runs((level[top:bottom, int(w * 0.32):] < 90).sum(axis=1) > 3)
    if len(text_rows) < 2:
        failures.append(f"the list shows {len(text_rows)} lines of text, not two or more")
    buttons = level[h - 45:, int(w * 0.6):]
    if numpy.count_nonzero(buttons < 90) < 30:
        failures.append("no button captions at the bottom right")
    return failures


def browse_thumbnails(name, x, y, w, h):
    part = region(name, x, y, w, h)
    if part is None:
        return ["the list is not wholly on the screen"]
    failures = []
    level = luminance(part)
    black = level < 20
    # The top line of a thumbnail's frame: a run of black across a thumbnail's width with the list's
    # light background just above it (dark parts of a picture have no light line above them).
    tops = set()
    for r in range(1, part.shape[0]):
        for start, end in runs(black[r]):
            if end - start >= 60 and numpy.mean(level[r - 1, start:end] > 200) > 0.9:
                tops.add(r)
    if len(runs(numpy.isin(numpy.arange(part.shape[0]), sorted(tops)))) < 2:
        failures.append(f"{len(tops)} frame tops of thumbnails, not two rows or more")
    colours = len(numpy.unique(part.reshape(-1, 3), axis=0))
    if colours < 200:
        failures.append(f"the thumbnails hold {colours} colours, not the many of rendered fractals")
    return failures


def one_hue(name, hue, x, y, w, h):
    part = region(name, x, y, w, h)
    if part is None:
        return ["the picture is not wholly on the screen"]
    channel = {"red": 0, "green": 1, "blue": 2}[hue]
    pixels = part.reshape(-1, 3).astype(int)
    # Coloured: one channel clearly above the others (black, white and greys are not).
    spread = pixels.max(axis=1) - pixels.min(axis=1)
    coloured = pixels[spread > 60]
    failures = []
    if len(coloured) < 0.3 * len(pixels):
        failures.append(f"{len(coloured)} of {len(pixels)} pixels are coloured, not 30% or more")
    elif numpy.mean(coloured.argmax(axis=1) == channel) < 0.98:
        failures.append(f"the coloured pixels are not all {hue}")
    return failures


def main():
    kind, arguments = (sys.argv[1], sys.argv[3:]) if len(sys.argv) >= 4 else ("", [])
    if kind == "message-box" and len(arguments) == 1:
        failures = message_box(sys.argv[2], int(arguments[0]))
    elif kind == "dark-dock" and len(arguments) == 1:
        failures = dark_dock(sys.argv[2], arguments[0])
    elif kind == "browse-thumbnails" and len(arguments) == 4:
        failures = browse_thumbnails(sys.argv[2], *(int(v) for v in arguments))
    elif kind == "one-hue" and len(arguments) == 5:
        failures = one_hue(sys.argv[2], arguments[0], *(int(v) for v in arguments[1:]))
    elif kind == "options-page" and len(arguments) == 1:
        failures = options_page(sys.argv[2], arguments[0])
    elif kind in ("eyedrop-bar", "error-box", "main-window", "browse-dialog") and len(arguments) == 4:
        check = {"eyedrop-bar": eyedrop_bar, "error-box": error_box, "main-window": main_window,
                 "browse-dialog": browse_dialog}[kind]
        failures = check(sys.argv[2], *(int(v) for v in arguments))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for failure in failures:
        print(f"{sys.argv[2]}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
