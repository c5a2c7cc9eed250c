"""Checks the window gallery's probes (tests/gui/gallery_windows.sh): every window's frame, as the X
server has it, lies on the screen; no visible widget overlaps a sibling or reaches out of its parent
(the content of a scrolled area or of a panel with its own scroll bar, and the document windows of the
document area, may); no label, check box or radio button is narrower, and no label lower, than its
text needs, and no push button narrower than its text. Each problem is listed once, with the shots it
shows in, in REPORT; the status is 1 when there is any but the known faults KNOWN lists.

    gallery_windows.py SCREEN_WIDTH SCREEN_HEIGHT REPORT KNOWN PROBE...
    gallery_windows.py --settle TIMEOUT

With --settle it waits as settle.py does, for one window after another, without a start of its own for
each: it reads lines "WINDOW PNG" and answers "ok" once the window has painted and held still for 0.3
seconds (the picture saved), or "timeout" when it stayed unpainted for TIMEOUT seconds.
"""
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settle  # noqa: E402

# Buttons whose text is cut once they leave less than a pixel beside it (their style's margins shrink
# before the text does).
PUSH_BUTTONS = {"QPushButton", "QToolButton"}
# Widgets that lay their children on top of one another by design: only one page shows at a time, or the
# children are the parts of one control (a tab bar's scroll arrows).
STACKS = {"QStackedWidget", "QTabBar"}
# A size grip sits in its window's corner over whatever is there.
CORNERS = {"QSizeGrip"}
# A label's line of text may lose this much of its height (the leading under it) before letters are cut;
# a check box or radio button keeps its text whole when lower than its indicator's room.
LEADING = 2


class Widget:
    def __init__(self, fields):
        (self.id, self.parent, self.cls, self.name, rect, hint, min_hint, self.kind, text_width, content,
         self.text) = (fields + [""])[:11]
        self.x, self.y, self.w, self.h = map(int, rect.split())
        # What it paints on: a label's text, where its alignment puts it.
        self.content = tuple(map(int, content.split()))
        self.hint = tuple(map(int, hint.split()))
        self.min_hint = tuple(map(int, min_hint.split()))
        self.text_width = int(text_width)

    def label(self):
        name = f"{self.cls}"
        if self.name:
            name += f" '{self.name}'"
        if self.text:
            name += f" \"{self.text[:40]}\""
        return name

    def rect(self):
        return f"{self.x},{self.y} {self.w}x{self.h}"


def overlap(a, b):
    (ax, ay, aw, ah), (bx, by, bw, bh) = a.content, b.content
    return min(ax + aw, bx + bw) > max(ax, bx) and min(ay + ah, by + bh) > max(ay, by)


def inside(child, parent):
    return (child.x >= parent.x and child.y >= parent.y and child.x + child.w <= parent.x + parent.w
            and child.y + child.h <= parent.y + parent.h)


def check(path, width, height):
    """The problems of one probe, each as (window title, text)."""
    problems = []
    widgets, tops, window_of = {}, {}, {}
    current = None
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "top":
            window_id, _cls, _modal, title, _frame, qt_id = fields[1:7]
            tops[window_id] = title
            current = title or _cls
        elif fields[0] == "w":
            widget = Widget(fields[1:])
            widgets[widget.id] = widget
            window_of[widget.id] = current
        elif fields[0] == "xframe":
            x, y, w, h = map(int, fields[2].split())
            if w and (x < 0 or y < 0 or x + w > width or y + h > height):
                problems.append((tops.get(fields[1], fields[1]),
                                 f"the window's frame {x},{y} {w}x{h} leaves the {width}x{height} screen"))
    children = collections.defaultdict(list)
    for widget in widgets.values():
        if widget.parent in widgets:
            children[widget.parent].append(widget)
    for parent_id, kids in children.items():
        parent = widgets[parent_id]
        if parent.cls in STACKS:
            continue
        shown = [kid for kid in kids if kid.w > 0 and kid.h > 0 and kid.kind != "document" and kid.cls not in CORNERS]
        # A panel that scrolls its rows itself has a vertical scroll bar of its own among them.
        scrolls = any(kid.cls == "QScrollBar" and kid.h > kid.w for kid in shown)
        for i, a in enumerate(shown):
            if a.kind != "scrolled" and not scrolls and not inside(a, parent):
                problems.append((window_of[a.id], f"{a.label()} at {a.rect()} leaves its parent "
                                                  f"{parent.label()} at {parent.rect()}"))
            for b in shown[i + 1:]:
                if overlap(a, b):
                    problems.append((window_of[a.id], f"{a.label()} at {a.rect()} overlaps {b.label()} at "
                                                      f"{b.rect()} in {parent.label()}"))
    for widget in widgets.values():
        if widget.kind != "text" or widget.w <= 0:
            continue
        if widget.cls in PUSH_BUTTONS:
            if widget.w < widget.text_width + 2:
                problems.append((window_of[widget.id], f"{widget.label()} is {widget.w} wide, its text "
                                                       f"{widget.text_width}"))
        elif widget.w < widget.hint[0] or (widget.cls.endswith("Label") and widget.h < widget.min_hint[1] - LEADING):
            problems.append((window_of[widget.id], f"{widget.label()} is {widget.w}x{widget.h}, its text needs "
                                                   f"{widget.hint[0]}x{widget.min_hint[1]}"))
    return problems


def settle_each(timeout):
    for line in sys.stdin:
        window, save = line.split()
        now = settle.wait_still(window, 0.3, timeout)
        if now is not None:
            now.save(save, compress_level=1)
        print("timeout" if now is None else "ok", flush=True)
    return 0


def known_faults(path):
    """The faults known and left to the windows' owners: one regular expression a line, "#" comments."""
    patterns = []
    for line in open(path, encoding="utf-8"):
        line = line.split("  #")[0].strip()
        if line and not line.startswith("#"):
            patterns.append(re.compile(line))
    return patterns


def main():
    if sys.argv[1] == "--settle":
        return settle_each(float(sys.argv[2]))
    width, height, report, known = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], known_faults(sys.argv[4])
    # A fault is listed once whatever the places it shows at (a scrolled panel, another scale).
    seen = collections.OrderedDict()
    for path in sys.argv[5:]:
        shot = os.path.join(os.path.basename(os.path.dirname(path)), os.path.basename(path)[:-len(".probe")])
        for window, text in check(path, width, height):
            key = (window, re.sub(r"-?\d+,-?\d+ \d+x\d+", "", text))
            shots = seen.setdefault(key, [f"{window}: {text}", []])[1]
            if shot not in shots:
                shots.append(shot)
    new, old = [], []
    for line, shots in seen.values():
        more = f" (+{len(shots) - 3} more)" if len(shots) > 3 else ""
        entry = f"{line} [{', '.join(shots[:3])}{more}]\n"
        (old if any(pattern.search(line) for pattern in known) else new).append(entry)
    with open(report, "w", encoding="utf-8") as out:
        out.writelines(new)
        if old:
            out.write("Known, left to the windows' owners:\n")
            out.writelines("  " + entry for entry in old)
    if new:
        sys.stderr.writelines(new)
    return 1 if new else 0


if __name__ == "__main__":
    sys.exit(main())
