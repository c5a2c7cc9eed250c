"""Fractal window geometry: drags, zooms at a point, the selection box and zooms to it, against a model."""
import math
import unittest

import numpy

import zvtest

PI = math.pi
MAX_SKEW = math.radians(81)
MAX_SIDE = 100000
MAX_PIXELS = 1 << 29


# ---- the model: angles and corner sets

def wrap_angle(a):
    two_pi = 2 * PI
    if a >= 0:
        return math.modf(a / two_pi)[0] * two_pi
    return a + (math.trunc(-a / two_pi) + 1) * two_pi


def vector_angle(x, y):
    """Angle of an integer vector from +y towards +x; the ratio is rounded to single precision."""
    if x == 0:
        return 0.0 if y >= 0 else PI
    if y == 0:
        return PI / 2 if x > 0 else 3 * PI / 2
    r = float(numpy.float32(y / x))
    return wrap_angle((PI / 2 if x > 0 else 3 * PI / 2) - math.atan(r))


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def base(w, h):
    a = w / h
    return [(-a / 2, -0.5), (a / 2, -0.5), (a / 2, 0.5)]


def scale(c, f):
    return [(x * f, y * f) for x, y in c]


def translate(c, dx, dy):
    return [(x + dx, y + dy) for x, y in c]


def rotate(c, t):
    co, si = math.cos(t), math.sin(t)
    return [(x * co - y * si, x * si + y * co) for x, y in c]


def skew(c, t):
    return [(x + math.tan(t) * y, y) for x, y in c]


def stretch(c, f):
    return [(x * f, y) for x, y in c]


def invert(c, w, h):
    """The corner set of the inverse affine map: the map takes the base corners onto c."""
    b = base(w, h)
    src = numpy.array([[x, y, 1.0] for x, y in b])
    dst = numpy.array(c)
    m = numpy.linalg.solve(src, dst).T  # 2 x 3: dst = m @ [x, y, 1]
    full = numpy.vstack([m, [0, 0, 1]])
    inv = numpy.linalg.inv(full)
    return [tuple((inv @ numpy.array([x, y, 1.0]))[:2]) for x, y in b]


def zoom_at(c, w, h, x, y, f, keep=True):
    px, py = (x - w / 2) / h, (y - h / 2) / h
    out = [((cx - px) * f, (cy - py) * f) for cx, cy in c]
    if keep:
        out = [(cx + px, cy + py) for cx, cy in out]
    return out, ("Zoom In" if f >= 1 else "Zoom Out")


def snap(a):
    return round_half_away(a / (PI / 4)) * (PI / 4)


def drag(w, h, kind, dx0, dy0, x, y, mods=()):
    """(caption, value, corners) of a drag from the down point (dx0, dy0) to (x, y)."""
    ctrl, shift, alt = "ctrl" in mods, "shift" in mods, "alt" in mods
    c = base(w, h)
    if kind == "zoom":
        f = math.exp((dy0 - y) / (400 if ctrl else 100))
        c, cap = zoom_at(c, w, h, dx0, dy0, f)
        return cap, [f], c
    if kind == "pan":
        px, py = x - dx0, y - dy0
        if ctrl:
            px, py = int(px / 4), int(py / 4)
        return "Pan", [px, py], translate(c, px / h, py / h)
    if kind == "rotate":
        a = vector_angle(dx0 - w // 2, dy0 - h // 2) - vector_angle(x - w // 2, y - h // 2)
        if shift:
            a = snap(a)
        return "Rotate", [a], rotate(c, a)
    if kind == "stretch":
        ddx, ddy = x - dx0, y - dy0
        f = math.exp(math.hypot(ddx, ddy) / 400)
        if alt:
            f = 1 / f
        a = vector_angle(ddy, ddx)
        if shift:
            a = snap(a)
        return "Stretch", [f, a], rotate(stretch(rotate(c, -a), f), a)
    if kind == "skew":
        cc = h // 2
        right = x > dx0
        if y > cc:
            a = -vector_angle(x - dx0, y - cc) if right else vector_angle(dx0 - x, y - cc)
        else:
            a = vector_angle(x - dx0, cc - y) if right else -vector_angle(dx0 - x, cc - y)
        a = max(-MAX_SKEW, min(MAX_SKEW, a))
        return "Skew", [a], skew(c, -a)
    raise ValueError(kind)


def parse(out):
    lines = dict(line.split(" ", 1) for line in out.decode().splitlines())
    return lines


def batch(command, rows):
    """Runs the subcommand once over argument lines; per row a dict of its records, or the error text."""
    text = "".join(" ".join(str(v) for v in row) + "\n" for row in rows)
    out = zvtest.run_driver(command, "-", input_bytes=text.encode()).stdout.decode().splitlines()
    answers, records = [], {}
    for line in out:
        if line.startswith("error: "):
            answers.append(line[7:])
        elif line == "end":
            answers.append(records)
            records = {}
        else:
            key, value = line.split(" ", 1)
            records[key] = value
    assert len(answers) == len(rows), out
    return answers


def numbers(text):
    return [float(v) for v in text.split()]


class TestCase(unittest.TestCase):
    def assertNumbers(self, got, want, places=9):
        self.assertEqual(len(got), len(want), (got, want))
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, places=places, msg=(got, want))

    def assertCorners(self, text, corners):
        self.assertNumbers(numbers(text), [v for p in corners for v in p])


# ---- drags

DRAGS = [
    # (case, w, h, kind, down x, down y, x, y, modifiers)
    ("zoom 100 up is a factor of e", 640, 480, "zoom", 100, 200, 100, 100, ()),
    ("zoom with ctrl needs 400", 640, 480, "zoom", 300, 450, 300, 50, ("ctrl",)),
    ("zoom down zooms out", 640, 480, "zoom", 500, 100, 520, 180, ()),
    ("zoom at the centre of an odd image", 641, 481, "zoom", 320, 240, 320, 200, ()),
    ("zoom without moving", 640, 480, "zoom", 10, 10, 10, 10, ()),
    ("pan", 640, 480, "pan", 100, 100, 113, 95, ()),
    ("pan ctrl 7 is 1", 640, 480, "pan", 100, 100, 107, 93, ("ctrl",)),
    ("pan ctrl -7 is -1", 640, 480, "pan", 100, 100, 93, 107, ("ctrl",)),
    ("pan ctrl 8 is 2", 800, 600, "pan", 0, 0, 8, -8, ("ctrl",)),
    ("rotate a quarter", 640, 480, "rotate", 420, 240, 320, 140, ()),
    ("rotate free", 640, 480, "rotate", 500, 300, 123, 77, ()),
    ("rotate with shift snaps", 640, 480, "rotate", 500, 300, 123, 77, ("shift",)),
    ("rotate with shift near 45", 640, 480, "rotate", 420, 240, 395, 170, ("shift",)),
    ("rotate through the centre", 640, 480, "rotate", 320, 240, 100, 100, ()),
    ("stretch right", 640, 480, "stretch", 100, 100, 300, 100, ()),
    ("stretch diagonal", 640, 480, "stretch", 100, 100, 220, 190, ()),
    ("stretch with alt squeezes", 640, 480, "stretch", 100, 100, 220, 190, ("alt",)),
    ("stretch with shift snaps", 640, 480, "stretch", 100, 100, 220, 150, ("shift",)),
    ("stretch with shift and alt", 640, 480, "stretch", 400, 300, 280, 140, ("shift", "alt")),
    ("skew below the centre to the right", 640, 480, "skew", 100, 300, 160, 400, ()),
    ("skew below the centre to the left", 640, 480, "skew", 300, 300, 260, 420, ()),
    ("skew above the centre to the right", 640, 480, "skew", 100, 100, 200, 40, ()),
    ("skew above the centre to the left", 640, 480, "skew", 300, 100, 200, 200, ()),
    ("skew on the centre line", 640, 480, "skew", 100, 240, 150, 240, ()),
    ("skew far right stops at 81 degrees", 640, 480, "skew", 100, 300, 30000, 301, ()),
    ("skew far left stops at -81 degrees", 640, 480, "skew", 30000, 300, 0, 301, ()),
]


class Drags(TestCase):
    def test_drag_table(self):
        answers = batch("drag-corners", [row[1:8] + row[8] for row in DRAGS])
        for (case, w, h, kind, dx0, dy0, x, y, mods), out in zip(DRAGS, answers):
            with self.subTest(case):
                caption, value, corners = drag(w, h, kind, dx0, dy0, x, y, mods)
                self.assertEqual(out["caption"], caption)
                self.assertNumbers(numbers(out["value"]), value)
                self.assertCorners(out["corners"], corners)

    def test_named_edge_values(self):
        out = parse(zvtest.run_driver("drag-corners", 640, 480, "zoom", 0, 300, 0, 200).stdout)
        self.assertAlmostEqual(float(out["value"]), math.e, places=12)
        zooms, pan, *rest = batch("drag-corners", [
            (640, 480, "zoom", 0, 500, 0, 100, "ctrl"), (640, 480, "pan", 0, 0, 7, -7, "ctrl"),
            (640, 480, "skew", 0, 479, 99999, 480)] + [
            (640, 480, "rotate", 500, 300, x, y, "shift") for x, y in [(400, 100), (123, 456), (1, 479), (639, 0)]])
        self.assertAlmostEqual(float(zooms["value"]), math.e, places=12)
        self.assertEqual(pan["value"], "1 -1")
        self.assertAlmostEqual(abs(float(rest[0]["value"])), math.radians(81), places=12)
        for out in rest[1:]:
            a = float(out["value"])
            self.assertAlmostEqual(a / (PI / 4), round(a / (PI / 4)), places=12)

    def test_bad_arguments(self):
        result = zvtest.run_driver("drag-corners", 0, 480, "zoom", 0, 0, 1, 1, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.strip())
        rows = [(640, 100001, "zoom", 0, 0, 1, 1), (640, 480, "twist", 0, 0, 1, 1), (640, 480, "pan", 0, 0, 1, 1, "meta"),
                (640, 480, "pan", "x", 0, 1, 1), (640, 480, "pan")]
        for row, answer in zip(rows, batch("drag-corners", rows)):
            self.assertIsInstance(answer, str, row)


class ZoomAt(TestCase):
    def test_zoom_at_table(self):
        rows = [(640, 480, 320, 240, 2, True), (640, 480, 0, 0, 2, True), (640, 480, 600, 50, 0.25, True),
                (641, 480, 100, 400, 4, False), (1024, 720, 1023, 719, 1 / 3, False), (100, 100, 50, 50, 1, True)]
        answers = batch("zoom-at", [(w, h, x, y, repr(f)) + (() if keep else ("centre",))
                                    for w, h, x, y, f, keep in rows])
        for (w, h, x, y, f, keep), out in zip(rows, answers):
            with self.subTest(w=w, h=h, x=x, y=y, f=f, keep=keep):
                corners, caption = zoom_at(base(w, h), w, h, x, y, f, keep)
                self.assertEqual(out["caption"], caption)
                self.assertCorners(out["corners"], corners)

    def test_point_stays_in_place(self):
        # The kept point's view coordinates map to the same place of the old picture.
        out = parse(zvtest.run_driver("zoom-at", 640, 480, 160, 120, 3).stdout)
        c = numbers(out["corners"])
        tl, tr = (c[0], c[1]), (c[2], c[3])
        u = (-1 / 3 - tl[0]) / (tr[0] - tl[0])  # the point (160 - 320) / 480 lies a quarter across the old picture
        self.assertAlmostEqual(u, 0.25, places=12)

    def test_refused_factor(self):
        self.assertEqual(zvtest.run_driver("zoom-at", 640, 480, 1, 1, 0, check=False).returncode, 1)
        for answer in batch("zoom-at", [(640, 480, 1, 1, f) for f in ["-2", "nan", "x"]]):
            self.assertIsInstance(answer, str)


# ---- the selection box

def box_corners(w, h, cx, cy, half, rot, s, sk, stretched):
    c = scale(base(w, h), 2 * half / h)
    if stretched:
        c = stretch(c, s)
    c = skew(c, sk)
    c = rotate(c, rot)
    c = translate(c, (cx - w / 2) / h, (cy - h / 2) / h)
    return invert(c, w, h)


def check_size(nw, nh):
    return 1 <= nw <= MAX_SIDE and 1 <= nh <= MAX_SIDE and nw * nh <= MAX_PIXELS


def select_zoom(w, h, cx, cy, half, rot, s, sk, kind, stretch_flag):
    """(size, rect or None, corners or None), or None when refused."""
    r = s
    nw, nh = w, h
    if kind == "crop":
        mag = h / (2 * half)
        if abs(rot) < 0.01 and abs(sk) < 0.01:
            hh = h / (2 * mag)
            ww = round_half_away(r * hh * w / h)
            hh = round_half_away(hh)
            if not check_size(2 * ww, 2 * hh):
                return None
            return (2 * ww, 2 * hh), (cx - ww, cy - hh, cx + ww, cy + hh), None
        nw, nh = round_half_away(r * w / mag), round_half_away(h / mag)
        if not check_size(nw, nh):
            return None
        c = box_corners(w, h, cx, cy, half, rot, s, sk, False)
        f = min(1, h / (r * 0.75 * w)) if r > 1 else max(1, 0.75 * w / h)
        return (nw, nh), None, scale(c, 1 / (r * f))
    if not stretch_flag:
        if kind == "in":
            if r > 1:
                nh = round_half_away(h / r)
            else:
                nw = round_half_away(r * w)
        else:
            if r > 1:
                nw = round_half_away(w / r)
            else:
                nh = round_half_away(r * h)
    if not check_size(nw, nh):
        return None
    c = box_corners(w, h, cx, cy, half, rot, s, sk, stretch_flag)
    if not stretch_flag:
        f = 1
        if kind == "in":
            if h > 0.75 * w:
                f = (1 / r if h > r * 0.75 * w else 0.75 * w / h) if r > 1 else 1 / r
            elif r < 1 and h > r * 0.75 * w:
                f = h / (r * 0.75 * w)
        else:
            if h > 0.75 * w:
                f = 1 / r if r >= 1 else (h / (0.75 * w) if 0.75 * w >= r * h else 1 / r)
            elif r > 1 and 0.75 * w < r * h:
                f = 0.75 * w / (r * h)
        c = scale(c, f)
    return (nw, nh), None, c


SELECT_ZOOMS = [
    # (w, h, cx, cy, half, rotation, stretch, skew, kind, stretch flag)
    (640, 480, 320, 240, 80, 0, 2, 0, "in", False),  # the size becomes 640 x 240
    (640, 480, 320, 240, 80, 0, 1, 0, "in", False),
    (640, 480, 100, 300, 40, 0.3, 0.5, 0.2, "in", False),
    (640, 480, 100, 300, 40, 0.3, 0.5, 0.2, "in", True),
    (480, 640, 200, 200, 50, 1.0, 1.5, -0.4, "in", False),
    (480, 640, 200, 200, 50, 1.0, 1.3, -0.4, "in", False),
    (480, 640, 200, 200, 50, 0, 0.7, 0, "in", False),
    (1000, 500, 600, 200, 100, 0, 0.4, 0, "in", False),
    (1000, 500, 600, 200, 100, 0, 1.7, 0, "in", False),
    (640, 480, 320, 240, 80, 0, 2, 0, "out", False),
    (640, 480, 320, 240, 80, 0, 0.5, 0.1, "out", False),
    (480, 640, 10, 630, 200, 2.0, 0.9, 0.5, "out", False),
    (480, 640, 10, 630, 200, 2.0, 0.6, 0.5, "out", False),
    (480, 640, 10, 630, 200, 2.0, 1.2, 0.5, "out", False),
    (1000, 500, 600, 200, 100, 0, 1.5, 0, "out", False),
    (1000, 500, 600, 200, 100, 0, 4.0, 0, "out", False),
    (640, 480, 320, 240, 80, 0.7, 1.5, 0.3, "out", True),
    (640, 480, 320, 240, 80, 0, 1, 0, "crop", False),
    (640, 480, 200, 100, 50, 0.005, 2, -0.005, "crop", False),
    (641, 479, 17, 400, 33, 0, 0.37, 0, "crop", False),
    (640, 480, 320, 240, 80, 0.5, 1.5, 0, "crop", False),
    (640, 480, 320, 240, 80, 0.5, 0.5, 0.4, "crop", False),
    (480, 640, 300, 300, 120, -1.2, 2.5, 0.1, "crop", False),
]


class SelectZoom(TestCase):
    def test_select_zoom_table(self):
        answers = batch("select-zoom", [(w, h, cx, cy, half, repr(rot), repr(s), repr(sk), kind) +
                                        (("stretch",) if flag else ())
                                        for w, h, cx, cy, half, rot, s, sk, kind, flag in SELECT_ZOOMS])
        for row, out in zip(SELECT_ZOOMS, answers):
            w, h = row[:2]
            with self.subTest(row=row):
                (nw, nh), rect, corners = select_zoom(*row)
                size = out["size"].split()
                self.assertEqual([int(size[0]), int(size[1])], [nw, nh])
                self.assertEqual(size[2], "same" if (nw, nh) == (w, h) else "changed")
                if rect:
                    self.assertEqual(tuple(int(v) for v in out["rect"].split()), rect)
                else:
                    self.assertCorners(out["corners"], corners)

    def test_zoom_into_aspect_two_gives_640_by_240(self):
        out = parse(zvtest.run_driver("select-zoom", 640, 480, 320, 240, 80, 0, 2, 0, "in").stdout)
        self.assertEqual(out["size"], "640 240 changed")

    def test_refused_sizes(self):
        result = zvtest.run_driver("select-zoom", 640, 480, 320, 240, 80, 0, 0.0001, 0, "in", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"out of range", result.stderr)
        self.assertEqual(result.stdout, b"")
        rows = [
            (640, 480, 320, 240, 80, 0, 0.0001, 0, "in", False),      # width rounds to 0
            (640, 480, 320, 240, 80, 0, 5000, 0, "out", False),       # width W / r rounds to 0
            (640, 480, 320, 240, 80, 0, 0.0001, 0, "crop", False),    # a crop 0 pixels wide
            (90000, 1000, 500, 500, 1000, 0.5, 3, 0, "crop", False),  # beyond the largest side
            (20000, 15000, 1, 1, 15000, 0.5, 1, 0, "crop", False),    # beyond the largest pixel count
        ]
        for row, answer in zip(rows, batch("select-zoom", [row[:9] for row in rows])):
            with self.subTest(row=row):
                self.assertIsNone(select_zoom(*row))
                self.assertIsInstance(answer, str)
                self.assertIn("out of range", answer)


def run_box(w, h, state, lines):
    cx, cy, half, rot, s, sk = state
    out = zvtest.run_driver("select-box", w, h, cx, cy, half, rot, s, sk,
                            input_bytes=("\n".join(lines) + "\n").encode()).stdout.decode().splitlines()
    return out


def run_box_groups(w, h, groups):
    """Runs groups of (start state, lines) through one box; the answers of each group's lines."""
    lines = []
    for state, group in groups:
        lines.append("set " + " ".join(str(v) for v in state))
        lines.extend(group)
    out = run_box(w, h, groups[0][0], lines)
    answers, at = [], 0
    for _, group in groups:
        answers.append(out[at + 1:at + 1 + len(group)])
        at += 1 + len(group)
    return answers


def box_values(line):
    words = line.split()
    assert words[0] == "box", line
    return [int(words[1]), int(words[2]), int(words[3])] + [float(v) for v in words[4:]]


class SelectBox(TestCase):
    KEY_CASES = [
        # (keys, start state (cx, cy, half, rot, s, skew), expected after the last key)
        (["pageup"], (320, 240, 80, 0, 1, 0), (320, 240, 75, 0, 1, 0)),
        (["pagedown ctrl"], (320, 240, 80, 0, 1, 0), (320, 240, 81, 0, 1, 0)),
        (["pagedown"] * 40, (320, 240, 80, 0, 1, 0), (320, 240, 240, 0, 1, 0)),  # H / 2 by keyboard
        (["pageup"] * 40, (320, 240, 80, 0, 1, 0), (320, 240, 4, 0, 1, 0)),
        (["left", "up ctrl", "right ctrl"], (320, 240, 80, 0, 1, 0), (316, 239, 80, 0, 1, 0)),
        (["left"] * 100, (320, 240, 80, 0, 1, 0), (0, 240, 80, 0, 1, 0)),
        (["down"] * 100, (320, 240, 80, 0, 1, 0), (320, 480, 80, 0, 1, 0)),
        (["delete"] * 40, (320, 240, 80, 0, 1, 0), (320, 240, 80, 0, 10, 0)),  # stretch stops at 10
        (["insert"] * 40, (320, 240, 80, 0, 1, 0), (320, 240, 80, 0, 0.1, 0)),  # and at 0.1
        (["up shift", "down shift ctrl"], (320, 240, 80, 0, 1, 0), (320, 240, 80, 0, 1.02 / 1.1, 0)),
        (["home"] * 30, (320, 240, 80, 0, 1, 0), (320, 240, 80, 0, 1, MAX_SKEW)),
        (["end ctrl"], (320, 240, 80, 0, 1, 0), (320, 240, 80, 0, 1, -PI / 180)),
        (["minus"], (320, 240, 80, 0, 1, 0), (320, 240, 80, 2 * PI - 5 * PI / 180, 1, 0)),
        (["plus ctrl"], (320, 240, 80, 0, 1, 0), (320, 240, 80, PI / 180, 1, 0)),
    ]

    def test_keys(self):
        answers = run_box_groups(640, 480, [(start, ["key " + k for k in keys]) for keys, start, _ in self.KEY_CASES])
        for (keys, start, want), out in zip(self.KEY_CASES, answers):
            with self.subTest(keys=keys[:3]):
                self.assertNumbers(box_values(out[-1]), list(want))

    def test_points_follow_the_coordinates(self):
        w, h = 640, 480
        states = [(320, 240, 80, 0, 1, 0), (200, 150, 60, 0.6, 1.4, 0.3), (500, 400, 30, 4.0, 0.5, -0.7)]
        answers = run_box_groups(w, h, [(state, ["points"]) for state in states])
        for state, out in zip(states, answers):
            with self.subTest(state=state):
                cx, cy, half, rot, s, sk = state
                right = round_half_away(half * s * w / h)
                m = min(half, 20)

                def screen(x, y):
                    a = math.tan(sk) * y + x
                    return (round_half_away(a * math.cos(rot) - math.sin(rot) * y) + cx,
                            round_half_away(math.cos(rot) * y + math.sin(rot) * a) + cy)

                locals_ = [(-right, -half), (right, -half), (right, half), (-right, half),
                           (round_half_away(math.tan(sk) * m), -half - m), (0, -half)]
                want = [v for p in locals_ for v in screen(*p)]
                got = [int(v) for v in out[0].split()[1:]]
                self.assertEqual(got, want)

    def test_hits_and_presses(self):
        state = (320, 240, 80, 0, 1, 0)  # the box spans 213..427 by 160..320; its handle stands at (320, 140)
        cases = [
            ("hit 320 160", "hit 1"), ("hit 427 240", "hit 2"), ("hit 213 160", "hit 3"), ("hit 427 320", "hit 3"),
            ("hit 427 160", "hit 4"), ("hit 213 320", "hit 4"), ("hit 320 140", "hit 5"), ("hit 320 240", "hit 0"),
            ("hit 10 10", "hit -1"), ("hit 320 148", "hit 5"), ("hit 320 151", "hit -1"), ("hit 320 152", "hit 1"),
            ("press 320 160", "state 3"), ("press 320 160 ctrl", "state 6"), ("press 427 240 ctrl", "state 5"),
            ("press 213 160 ctrl", "state 7"), ("press 320 140", "state 4"), ("press 320 140 ctrl", "state 8"),
            ("press 300 250", "state 2"), ("press 10 10", "state 0"),
        ]
        out = run_box(640, 480, state, [c for c, _ in cases])
        self.assertEqual(out, [want for _, want in cases])

    def test_mouse_drags(self):
        start = (320, 240, 80, 0, 1, 0)
        resize_up, resize_side, move, stretch_, rotate_, skew_ = run_box_groups(640, 480, [
            (start, ["press 320 160", "move 320 -2000"]),
            (start, ["press 427 240", "move 520 240"]),
            (start, ["press 300 250", "move 310 260", "move 5000 -30"]),
            (start, ["press 427 240 ctrl", "move 620 240", "move 320 240"]),
            (start, ["press 320 140", "move 420 240"]),
            (start, ["press 320 140 ctrl", "move 330 140", "move 99999 140"]),
        ])
        # Resizing by the top edge far up stops at H (the mouse's limit, not the keyboard's H / 2).
        self.assertEqual(box_values(resize_up[1])[2], 480)
        # Resizing by a side: the half height follows the horizontal distance scaled by H / (W s).
        self.assertEqual(box_values(resize_side[1])[2], round_half_away(480 * 200 / 640))
        # Moving keeps the grab offset and stays inside the image.
        self.assertEqual(box_values(move[1])[:2], [330, 250])
        self.assertEqual(box_values(move[2])[:2], [639, 0])
        # Stretching by a side edge with Ctrl: s = |lx| H / (W h), within 4 / h .. W / h.
        self.assertAlmostEqual(box_values(stretch_[1])[4], 300 * 480 / (640 * 80), places=12)
        self.assertAlmostEqual(box_values(stretch_[2])[4], 4 / 80, places=12)
        # Rotating by the handle: the angle of the point about the centre less the grab angle.
        self.assertAlmostEqual(box_values(rotate_[1])[3], vector_angle(100, 0) - vector_angle(0, 100), places=12)
        # Skewing by the handle with Ctrl stops at 81 degrees.
        self.assertAlmostEqual(box_values(skew_[1])[5], math.atan(10 / -80), places=12)
        self.assertAlmostEqual(box_values(skew_[2])[5], -MAX_SKEW, places=12)

    def test_open_and_reset_sizes(self):
        out = run_box(640, 480, (1, 1, 9, 1, 2, 0.3), ["default", "reset"])
        self.assertEqual(out, ["box 320 240 80 0 1 0", "box 320 240 106 0 1 0"])


if __name__ == "__main__":
    zvtest.main()
