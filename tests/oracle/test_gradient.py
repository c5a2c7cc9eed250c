"""zvdriver gradient-table, gradient-text, gradient-map and color-map against models written here from
the rules of the gradient: the curves between nodes and the fill of the table, byte for byte; text
that reads and writes back unchanged; the reduction of a MAP palette to linear nodes; and the
colouring index mapped to a gradient position."""
import math
import os
import random
import re
import tempfile
import unittest

import numpy as np
import zvtest

ENTRIES = 51200


# ---- the model of the table


def tdiv(a, b):
    """Integer division that truncates toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def segment_curve(nodes, a, smooth):
    """Coefficients (t^3, t^2, t, 1) of the curve from node a to node a + 1; nodes are (position, value)."""
    n = len(nodes)
    (x0, p0), (x1, p1), (x2, p2), (x3, p3) = (nodes[(a + k) % n] for k in (-1, 0, 1, 2))
    if not smooth:
        return 0, 0, p2 - p1, p1
    if x0 > x1:
        x0 -= 400
    if x2 < x1:
        x2 += 400
    if x3 < x2:
        x3 += 400
    b, c = p1, p2
    if x2 > x1:
        if p0 < p1 < p2 or p0 > p1 > p2:
            d = tdiv((p1 - p0) * (x2 - x1), max(x1 - x0, 1))
            b = p1 + tdiv(d * (p2 - p1), (p2 - p1) + d)
        if p1 < p2 < p3 or p1 > p2 > p3:
            e = tdiv((p3 - p2) * (x2 - x1), max(x3 - x2, 1))
            c = p2 - tdiv((p2 - p1) * e, (p2 - p1) + e)
    return 3 * b - p1 - 3 * c + p2, 3 * p1 - 6 * b + 3 * c, 3 * b - 3 * p1, p1


def fill_channel(table, nodes, smooth, byte, reset):
    """One channel of the table from nodes in position order; `reset` where there are none."""
    if not nodes:
        for entry in table:
            entry[byte] = reset
        return
    n = len(nodes)
    for a in range(n):
        p, q = nodes[a][0], nodes[(a + 1) % n][0]
        if p == q and a != n - 1:
            continue
        if q <= p:
            q += 400
        steps = (q - p) * 64
        c3, c2, c1, c0 = map(float, segment_curve(nodes, a, smooth))
        e, g, s = p * 128, round(c0), 0.0
        for _ in range(steps):
            table[e][byte] = g & 0xFF
            s += 1.0 / steps
            s2 = s * s
            u = round(c3 * (s2 * s) + c2 * s2 + c1 * s + c0)
            table[e + 1][byte] = (((g + u) & 0xFFFFFFFF) >> 1) & 0xFF
            g = u
            e += 2
            if e == ENTRIES:
                e = 0


class GradientModel:
    """A gradient as its text gives it: colour nodes (position, colour), opacity nodes, smoothness, linking."""

    def __init__(self, smooth=True, colors=None, opacity_smooth=True, opacities=None, linked=False):
        self.smooth, self.colors = smooth, colors if colors is not None else []
        self.opacity_smooth, self.opacities = opacity_smooth, opacities
        self.linked = linked

    def text(self):
        lines = ["gradient:", "  smooth=" + ("yes" if self.smooth else "no") + (" linked=yes" if self.linked else "")]
        lines += [f"  index={p} color={c}" for p, c in self.colors]
        if self.opacities is not None:
            lines += ["opacity:", "  smooth=" + ("yes" if self.opacity_smooth else "no")]
            lines += [f"  index={p} opacity={o}" for p, o in self.opacities]
        return "\r\n".join(lines)

    def table(self):
        colors = sorted(((p % 400, c) for p, c in self.colors), key=lambda node: node[0])
        if self.linked:
            opacities = [(colors[k][0], o) for k, (_, o) in enumerate(self.opacities)]
            opacity_smooth = self.smooth
        elif self.opacities is None:
            opacities, opacity_smooth = [(0, 255)], True
        else:
            opacities = sorted(((p % 400, o) for p, o in self.opacities), key=lambda node: node[0])
            opacity_smooth = self.opacity_smooth
        table = [[0, 0, 0, 0] for _ in range(ENTRIES)]
        for byte, shift in ((2, 16), (1, 8), (0, 0)):
            fill_channel(table, [(p, c >> shift & 0xFF) for p, c in colors], self.smooth, byte, 0)
        fill_channel(table, opacities, opacity_smooth, 3, 255)
        return bytes(value for entry in table for value in entry)


def random_model(rng):
    count = rng.choice([1, 2, 3, 4, 5, 8])
    positions = [rng.choice([rng.randrange(400), rng.randrange(-2000, 2000), 2147483647 - rng.randrange(10)])
                 for _ in range(count)]
    if rng.random() < 0.3:
        positions[-1] = positions[0]
    colors = [(p, rng.randrange(1 << 32)) for p in positions]
    opacities = [(rng.randrange(-500, 900), rng.randrange(256)) for _ in range(rng.randrange(0, 5))]
    return GradientModel(rng.random() < 0.6, colors, rng.random() < 0.5, opacities)


def entry_text(body, name="Test"):
    return f"{name} {{\r\n{body}\r\n}}\r\n".encode("latin-1")


class GradientCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.env = {"XDG_CONFIG_HOME": self.temp.name}

    def tearDown(self):
        self.temp.cleanup()

    def file(self, name, data):
        path = os.path.join(self.temp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def driver(self, *args, input_bytes=None, check=True):
        return zvtest.run_driver(*args, input_bytes=input_bytes, check=check, env=self.env)


class GradientTable(GradientCase):
    def check_table(self, model):
        source = self.file("gradient.zgr", entry_text(model.text()))
        target = os.path.join(self.temp.name, "table.bin")
        self.driver("gradient-table", source, target)
        with open(target, "rb") as f:
            actual = f.read()
        expected = model.table()
        self.assertEqual(len(actual), ENTRIES * 4)
        if actual != expected:
            first = next(i for i in range(len(actual)) if actual[i] != expected[i])
            self.fail(f"{model.text()!r}: first difference at entry {first // 4}, byte {first % 4}: "
                      f"{actual[first]} instead of {expected[first]}")

    def test_named_cases(self):
        red, green, blue, white = 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF
        cases = {
            "linear": GradientModel(False, [(0, red), (100, green), (250, blue)], False, [(0, 255), (200, 0)]),
            "smooth": GradientModel(True, [(0, red), (60, white), (130, green), (210, blue), (330, 0xFF808080)],
                                    True, [(0, 255), (100, 20), (150, 200), (300, 90)]),
            "single node": GradientModel(True, [(123, 0xFF406080)], True, [(5, 77)]),
            "nodes at one position": GradientModel(True, [(50, red), (50, green), (200, blue), (200, white)],
                                                   False, [(7, 10), (7, 200)]),
            "all nodes at one position": GradientModel(False, [(9, red), (9, blue)]),
            "wrapped positions": GradientModel(True, [(-1, red), (400, green), (-401, blue), (2147483647, white)],
                                               True, [(-150, 0), (1000, 255)]),
            "linked": GradientModel(True, [(300, red), (20, green), (150, blue)], True, [(0, 9), (0, 99), (0, 255)],
                                    linked=True),
            "empty lists": GradientModel(True, [], True, []),
        }
        for name, model in cases.items():
            with self.subTest(name):
                self.check_table(model)

    def test_random_gradients(self):
        rng = random.Random(20261212)
        for i in range(4):
            with self.subTest(i):
                self.check_table(random_model(rng))


class GradientText(GradientCase):
    def text_of(self, body):
        return self.driver("gradient-text", self.file("in.zgr", entry_text(body))).stdout

    def test_written_text_reads_back_unchanged(self):
        rng = random.Random(7)
        bodies = [random_model(rng).text() for _ in range(5)]
        bodies.append('gradient:\r\n  title="A, B" comments="line 1/nline 2 //" linked=yes rotation=12 '
                      'index=10 color=5 selected=yes index=20 color=6\r\nopacity:\r\n  index=0 opacity=1 '
                      'index=0 opacity=2 selected=yes')
        for body in bodies:
            with self.subTest(body):
                once = self.text_of(body)
                twice = self.text_of(once.decode("latin-1"))
                self.assertEqual(twice, once)

    def test_the_written_form(self):
        body = ('gradient:\r\n  title="Blue" active=yes smooth=no index=0 color=4278190335\r\n'
                '  selected=yes index=200 color=4294967295 selected=no\r\nopacity:\r\n'
                '  active=no smooth=yes index=0 opacity=255 selected=yes\r\n')
        self.assertEqual(self.text_of(body).decode("latin-1"), body)

    def test_old_key_names_read_like_the_new_ones(self):
        new = self.text_of("gradient:\r\n  rotation=-7 index=10 color=1 index=30 color=2\r\n"
                           "opacity:\r\n  rotation=3 index=5 opacity=40")
        old = self.text_of("  position=-7 index=10 color=1 index=30 color=2\r\nalpha:\r\n  position=3 index=5 alpha=40")
        self.assertEqual(old, new)

    def test_broken_texts_give_the_readers_error(self):
        for body in ["gradient:\r\n  color=1 index=3", "gradient:\r\n  index=3 opacity=1", "gradient:\r\n  index=x",
                     "gradient:\r\n  linked=yes index=1 color=1 index=2 color=2\r\nopacity:\r\n  index=1 opacity=1",
                     "layer:\r\n  opacity=100", ""]:
            with self.subTest(body):
                result = self.driver("gradient-text", self.file("in.zgr", entry_text(body)), check=False)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(b"Invalid parameter set."), result.stderr)
                self.assertEqual(result.stdout, b"")


# ---- the MAP import


def import_palette(colors):
    """Nodes (position, (r, g, b)) that follow 256 colours within 4 in every channel."""
    nodes, last = [(0, colors[0])], 0
    low, high = [0.0] * 3, [0.0] * 3

    def restart(i):
        for c in range(3):
            low[c] = (colors[i][c] - colors[last][c] - 4) / (i - last)
            high[c] = (colors[i][c] - colors[last][c] + 4) / (i - last)

    restart(1)
    for i in range(1, 256):
        slopes = [(colors[i][c] - colors[last][c]) / (i - last) for c in range(3)]
        if any(not (low[c] <= slopes[c] <= high[c]) for c in range(3)):
            nodes.append(((i - 1) * 399 // 255, colors[i - 1]))
            last = i - 1
            restart(i)
        else:
            for c in range(3):
                low[c] = max(low[c], (colors[i][c] - colors[last][c] - 4) / (i - last))
                high[c] = min(high[c], (colors[i][c] - colors[last][c] + 4) / (i - last))
    nodes.append((399, colors[255]))
    return nodes


def palette_lines(colors, rng):
    separators = [" ", ",", "\t", ";"]
    return [" " * rng.randrange(3) + f"{r}{rng.choice(separators)}{' ' * rng.randrange(2)}{g}"
            f"{rng.choice(separators)}{b}" + rng.choice(["", " name", "\tx"]) for r, g, b in colors]


class MapImport(GradientCase):
    def entry_nodes(self, text):
        tokens = re.findall(r"index=(-?\d+)\s+color=(\d+)", text)
        return [(int(p), ((int(c) >> 16) & 0xFF, (int(c) >> 8) & 0xFF, int(c) & 0xFF)) for p, c in tokens]

    def test_palettes_reduce_to_the_nodes_of_the_model(self):
        rng = random.Random(3)
        palettes = {
            "flat": [(10, 20, 30)] * 256,
            "ramp": [(i, 255 - i, i // 2) for i in range(256)],
            "step": [(0, 0, 0)] * 128 + [(255, 255, 255)] * 128,
            "waves": [(int(127 + 127 * math.sin(i / 9)), int(127 + 127 * math.cos(i / 23)), (i * 7) % 256)
                      for i in range(256)],
            "noise": [tuple(rng.randrange(256) for _ in range(3)) for _ in range(256)],
        }
        for (name, colors), end in zip(palettes.items(), ["\r\n", "\n", "\r", "\r\n", "\n"]):
            with self.subTest(name):
                lines = palette_lines(colors, rng)
                lines.insert(rng.randrange(256), "   ")  # blank lines do not count
                path = self.file(name + ".map", (end.join(lines) + end + "trailing garbage" + end).encode())
                text = self.driver("gradient-map", path).stdout.decode("latin-1")
                self.assertTrue(text.startswith(name + " {\r\ngradient:\r\n  smooth=no "), text)
                nodes = self.entry_nodes(text)
                self.assertEqual(nodes, import_palette(colors))
                # Between two nodes every colour lies within 4 of the straight line.
                index_of = {k * 399 // 255: k for k in range(256)}
                indexes = [0] + [index_of[p] for p, _ in nodes[1:-1]] + [255]
                for a, b in zip(indexes, indexes[1:]):
                    for j in range(a + 1, b):
                        for c in range(3):
                            line = colors[a][c] + (colors[b][c] - colors[a][c]) * (j - a) / (b - a)
                            self.assertLessEqual(abs(colors[j][c] - line), 4 + 1e-9, (name, j, c))

    def test_short_and_broken_files_give_their_message(self):
        good = "\n".join(["1 2 3"] * 255)
        cases = {"255 lines": good, "300": "300 0 0\n" + good, "40 digits": "1" * 40 + " 0 0\n" + good,
                 "ends after green": "1 2\n" + good}
        for name, text in cases.items():
            with self.subTest(name):
                result = self.driver("gradient-map", self.file("bad.map", text.encode()), check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"Error reading MAP palette file\n")
        missing = os.path.join(self.temp.name, "missing.map")
        result = self.driver("gradient-map", missing, check=False)
        self.assertEqual(result.stderr.decode(), f"Could not open MAP palette file '{missing}'\n")


# ---- colour mapping


def map_position(index, density, transfer, offset, repeat):
    a = float(np.float32(index)) * float(np.float32(density))
    if not a >= 0:
        a = 0.0
    a = min(a, 1e9)
    r = {
        0: lambda y: y, 1: lambda y: y, 2: lambda y: 2 * y * y, 3: lambda y: 0.5 * math.sqrt(y),
        4: lambda y: 3 * y * y * y, 5: lambda y: 0.33 * math.cbrt(y), 6: lambda y: math.log(1 + y),
        7: lambda y: math.exp(min(max(y, 0), 100)), 8: lambda y: abs(math.sin(y)), 9: lambda y: abs(math.atan(y)),
    }[transfer](a)
    shift = float(np.float32(offset % 400) / np.float32(400))
    value = (0.9975 if not repeat and r >= 0.9975 else r) + shift
    return np.float32(value - math.trunc(value))


class ColorMap(GradientCase):
    INDEXES = ["0", "0.3", "0.7", "1", "-1", "2.5", "17.25", "1000.5", "123456.789", "1e9", "1e12", "3e38",
               "nan", "inf", "-inf", "1e-30", "0.99", "99.999"]

    def test_every_transfer_function_against_the_model(self):
        names = "none,linear,sqr,sqrt,cube,cuberoot,log,exp,sin,arctan".split(",")
        for transfer, name in enumerate(names):
            for density, offset, repeat in [("1", 0, "yes"), ("2", 100, "no"), ("0.37", -1234567, "yes"),
                                            ("1e-5", 399, "no")]:
                with self.subTest(f"{name} {density} {offset} {repeat}"):
                    result = self.driver("color-map", density, name, offset, repeat,
                                         input_bytes="\n".join(self.INDEXES).encode() + b"\n")
                    positions = [np.float32(line) for line in result.stdout.decode().split("\n")[:-1]]
                    self.assertEqual(len(positions), len(self.INDEXES))
                    for text, position in zip(self.INDEXES, positions):
                        expected = map_position(float(text), float(density), transfer, offset, repeat == "yes")
                        self.assertTrue(0 <= position <= 1, (text, position))
                        distance = abs(float(position) - float(expected))
                        # Positions are circular: 1 and 0 are one place.
                        self.assertLessEqual(min(distance, 1 - distance), 2e-7, (text, position, expected))

    def test_the_worked_examples(self):
        result = self.driver("color-map", "2", "linear", "0", "yes", input_bytes=b"0.3\n0.7\n")
        self.assertEqual(result.stdout, b"0.600000024\n0.399999976\n")
        result = self.driver("color-map", "2", "1", "0", "no", input_bytes=b"0.7\r\n")
        self.assertEqual(result.stdout, b"0.997500002\n")

    def test_wrong_arguments_are_refused(self):
        for args in [("1", "linearish", "0", "yes"), ("1", "10", "0", "yes"), ("x", "1", "0", "yes"),
                     ("1", "1", "0", "maybe")]:
            with self.subTest(args):
                self.assertEqual(self.driver("color-map", *args, input_bytes=b"", check=False).returncode, 1)


if __name__ == "__main__":
    zvtest.main()
