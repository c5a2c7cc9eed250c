"""zvdriver layer-render and layer-values: a whole calculated layer against a numpy model.

The model chains the models of the parts, each written from the rules of its part: the location of each
pixel (test_mapping), the built-in Mandelbrot loop (test_builtin_run), the iteration count as colouring
index (iterations x the single 0.01) turned into a gradient position (test_gradient's colour map), the
position into a code of the 51,200 gradient entries (rounded half to even), and the code into the default
gradient's table (test_gradient's table model). Inside points take the inside solid colour, opaque black.
The PNG is decoded with PIL and must equal the model byte for byte.
"""
import os
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
from test_builtin_run import model as builtin_model  # noqa: E402
from test_gradient import GradientModel, map_position  # noqa: E402
from test_mapping import Mapping  # noqa: E402

# The default gradient: four smooth colour nodes, opacity 255 everywhere.
DEFAULT_GRADIENT = GradientModel(True, [(0, 0x000085), (100, 0xFFFFF5), (200, 0xFFB500), (300, 0x9C0000)])
GRADIENT_STEPS = 51200

FORMULA_FILE = "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n"


def layer_text(center, magn, maxiter, method="linear", extra=""):
    return (f"Layer {{\nlayer:\n  caption=\"Test\" method={method} {extra}\nmapping:\n  center={center[0]}/{center[1]} "
            f"magn={magn}\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\n}}\n")


def model_image(width, height, center, magn, maxiter):
    """RGBA bytes of the layer, rows top-down, and the iteration counts."""
    mapping = Mapping(width, height, center=center, magn=magn)
    table = DEFAULT_GRADIENT.table()
    single_hundredth = np.float64(np.float32(0.01))
    pixels, counts = bytearray(), []
    for y in range(height):
        for x in range(width):
            re, im = mapping.reference("double", x, y)
            n, _, _ = builtin_model(False, (re, im), (0.0, 0.0), 4.0, maxiter, np.float64)
            counts.append(n)
            if n >= maxiter:
                pixels += bytes((0, 0, 0, 255))
                continue
            index = float(np.float32(np.float64(n) * single_hundredth))
            position = map_position(index, 1.0, 1, 0, True)
            code = int(np.rint(np.float64(position) * GRADIENT_STEPS)) % GRADIENT_STEPS
            b, g, r, a = table[code * 4:code * 4 + 4]
            pixels += bytes((r, g, b, a))
    return bytes(pixels), counts


class LayerCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        with open(os.path.join(self.temp.name, "Builtin.zfm"), "w", newline="") as f:
            f.write(FORMULA_FILE)

    def tearDown(self):
        self.temp.cleanup()

    def par(self, text, name="layer.par"):
        path = os.path.join(self.temp.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def render(self, par, width, height, *options):
        out = os.path.join(self.temp.name, "out.png")
        result = zvtest.run_driver("layer-render", par, width, height, out, "--formulas", self.temp.name, *options)
        with Image.open(out) as image:
            self.assertEqual(image.mode, "RGBA")
            self.assertEqual(image.size, (width, height))
            return image.tobytes(), result.stdout.decode().splitlines()


class WholeLayer(LayerCase):
    VIEWS = [
        ("whole set", 48, 36, ("-0.6", "0"), "1", 120),
        ("seahorse valley", 40, 30, ("-0.745", "0.11"), "40", 400),
        ("portrait edge", 21, 33, ("-1.25", "0.02"), "8", 250),
    ]

    def test_the_layer_equals_the_model_byte_for_byte(self):
        for name, width, height, center, magn, maxiter in self.VIEWS:
            expected, counts = model_image(width, height, center, magn, maxiter)
            for method in ("linear", "multipass"):
                with self.subTest(f"{name} {method}"):
                    pixels, lines = self.render(self.par(layer_text(center, magn, maxiter, method)), width, height)
                    self.assertEqual(pixels, expected)
                    figures = lines[0].split()
                    inside = sum(1 for n in counts if n >= maxiter)
                    outside = [n for n in counts if n < maxiter]
                    self.assertEqual(figures[:5], ["double", "16", str(width * height), str(width * height), str(inside)])
                    self.assertEqual(figures[5:], [str(min(outside)), str(max(outside)), "done"])
                    self.assertEqual(len(lines), 1, lines)

    def test_iteration_values_equal_the_model(self):
        width, height, center, magn, maxiter = 24, 18, ("-0.745", "0.11"), "40", 300
        _, counts = model_image(width, height, center, magn, maxiter)
        out = zvtest.run_driver("layer-values", self.par(layer_text(center, magn, maxiter)), width, height, "iter",
                                "--formulas", self.temp.name).stdout.decode()
        rows = [[int(v) for v in line.split("\t")] for line in out.splitlines()]
        self.assertEqual(len(rows), height)
        self.assertEqual([n for row in rows for n in row], counts)


class ThreadCounts(LayerCase):
    """Threads and loopback render servers (strips lent and calculated by a layer of the same text)."""

    def test_images_are_byte_identical_on_any_thread_count(self):
        for method in ("linear", "multipass"):
            par = self.par(layer_text(("-0.745", "0.11"), "40", 600, method))
            first, _ = self.render(par, 150, 100, "--threads", "1")
            for options in (["--threads", 2], ["--threads", 3], ["--threads", 7], ["--threads", 16],
                            ["--threads", 2, "--servers", 1], ["--threads", 1, "--servers", 3]):
                with self.subTest(f"{method} {options}"):
                    pixels, lines = self.render(par, 150, 100, *options)
                    self.assertEqual(pixels, first)
                    self.assertTrue(lines[0].endswith(" done"), lines)


FAILING_FORMULA = """\
Hungry {
global:
  float store[150000000]
  store[1] = 1
init:
  z = 0
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= 4
}
"""


class FailingStrips(LayerCase):
    """A formula whose every strip fails (its data block passes the storage cap), on threads and servers."""

    def test_the_calculation_ends_interrupted_with_or_without_servers(self):
        with open(os.path.join(self.temp.name, "Failing.zfm"), "w") as f:
            f.write(FAILING_FORMULA)
        text = ("Layer {\nlayer:\n  method=linear\nmapping:\n  center=-0.6/0 magn=1\nformula:\n"
                "  filename=\"Failing.zfm\" entry=\"Hungry\" maxiter=50\n}\n")
        par = self.par(text)
        for options in (["--threads", 2], ["--threads", 2, "--servers", 1], ["--threads", 4, "--servers", 3]):
            with self.subTest(options):
                out = os.path.join(self.temp.name, "out.png")
                result = zvtest.run_driver("layer-render", par, 64, 32, out, "--formulas", self.temp.name, *options)
                lines = result.stdout.decode().splitlines()
                self.assertTrue(lines[0].endswith(" interrupted"), lines)
                self.assertTrue(any(line.startswith("msg\t") for line in lines[1:]), lines)


class Precision(LayerCase):
    def test_the_precision_follows_the_magnification_and_the_setting(self):
        cases = [("1", "never", "double 16"), ("1e15", "needed", "extended 19"), ("1e15", "always", "arbitrary"),
                 ("1e20", "never", "extended 19"), ("1e20", "needed", "arbitrary")]
        for magn, setting, expected in cases:
            with self.subTest(f"{magn} {setting}"):
                par = self.par(layer_text(("-0.745", "0.11"), magn, 50))
                _, lines = self.render(par, 8, 6, "--arbitrary", setting)
                self.assertTrue(lines[0].startswith(expected + " ") or lines[0].startswith(expected), lines[0])
                self.assertTrue(lines[0].endswith(" done"), lines[0])


class BadInput(LayerCase):
    def test_broken_sections_and_arguments_are_refused(self):
        for text in ["Layer {\nlayer:\n mask=perhaps\n}\n", "Layer {\ngroup:\n items=1\n}\n"]:
            with self.subTest(text):
                out = os.path.join(self.temp.name, "bad.png")
                result = zvtest.run_driver("layer-render", self.par(text), 8, 8, out, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr, result)
        par = self.par(layer_text(("0", "0"), "1", 10))
        for args in [(par, 0, 8), (par, 8, "x"), (par, 8, 8, "--threads", "0"), (par, 8, 8, "--arbitrary", "often")]:
            with self.subTest(args):
                result = zvtest.run_driver("layer-render", *args[:3], os.path.join(self.temp.name, "o.png"), *args[3:],
                                           check=False)
                self.assertNotEqual(result.returncode, 0)


# ---- the random numbers of a point: drawn from a generator seeded by the point (column, row)

def splitmix_units(column, row, count=2):
    mask = (1 << 64) - 1
    state = ((column & 0xFFFFFFFF) << 32) ^ (row & 0xFFFFFFFF)
    state ^= 0xD6E8FEB86659FD93  # times the divisor 1
    units = []
    for _ in range(count):
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        z ^= z >> 31
        units.append((z >> 11) * 2.0 ** -53)
    return units


RANDOM_FORMULAS = """\
Fast {
init:
  z = 100
loop:
  z = z + 1
bailout:
  |z| < 4
}
FromRandom {
init:
  z = #random
loop:
  z = z + 100
bailout:
  |z| < 4
}
"""

RANDOM_COLORINGS = """\
ByZ {
final:
  #solid = real(#z) < 100.5
}
ByRandom {
final:
  #solid = real(#random) + imag(#random) < 1
}
ByClass {
global:
  import "picker.zlb"
final:
  Picker p = new Picker()
  #solid = p.low()
}
"""

RANDOM_LIBRARY = """\
class Picker {
public:
  bool func low()
    return real(#random) + imag(#random) < 1
  endfunc
}
"""


class RandomNumbers(LayerCase):
    """Whichever slot reads #random, every point of every strip sees its own two numbers."""

    def test_points_see_their_own_random_numbers(self):
        for name, text in (("rand.zfm", RANDOM_FORMULAS), ("rand.zcl", RANDOM_COLORINGS),
                           ("picker.zlb", RANDOM_LIBRARY)):
            with open(os.path.join(self.temp.name, name), "w") as f:
                f.write(text)
        width, height = 37, 23
        # (formula entry, colouring entry, whether a pixel is solid for its two numbers)
        cases = [("FromRandom", "ByZ", lambda r: r[0] + 100 < 100.5),
                 ("Fast", "ByRandom", lambda r: r[0] + r[1] < 1),
                 ("Fast", "ByClass", lambda r: r[0] + r[1] < 1)]
        for formula, coloring, solid in cases:
            text = ("Layer {\nlayer:\n  method=linear outsolid=16711680\nmapping:\n  center=0/0 magn=1\nformula:\n"
                    f"  filename=\"rand.zfm\" entry=\"{formula}\" maxiter=50\noutside:\n"
                    f"  filename=\"rand.zcl\" entry=\"{coloring}\"\n}}\n")
            expected = [solid(splitmix_units(x, y)) for y in range(height) for x in range(width)]
            self.assertTrue(0 < sum(expected) < len(expected))
            for threads in ("1", "3"):
                with self.subTest(f"{formula} {coloring} threads {threads}"):
                    pixels, lines = self.render(self.par(text), width, height, "--threads", threads)
                    self.assertEqual(len(lines), 1, lines)
                    rgba = [tuple(pixels[i:i + 4]) for i in range(0, len(pixels), 4)]
                    solid_colour = rgba[expected.index(True)]
                    self.assertEqual([p == solid_colour for p in rgba], expected)
                    self.assertNotIn(solid_colour, [p for p, s in zip(rgba, expected) if not s])


# ---- gradient() in colourings: the colouring's own mapping of the index, evaluated on the layer's gradient

GRADIENT_COLORINGS = """\
Constant {
final:
  #color = gradient(0.3)
}
Expression {
final:
  #color = gradient(1.5 + 0.5 * real(#pixel))
}
Iterations {
final:
  #color = gradient(0.01 * #numiter)
}
"""

GRADIENT_INDEXES = {
    "Constant": lambda location, n: 0.3,
    "Expression": lambda location, n: 1.5 + 0.5 * location[0],
    "Iterations": lambda location, n: 0.01 * n,
}


class GradientInColorings(LayerCase):
    """gradient() in either colouring at every precision: the gradient's colour at the mapped position (the
    curves are evaluated where the model reads its table, so a channel may differ from it by a step or two)."""

    # (precision setting, centre, magnification, the line's precision): the deep views lie inside and
    # outside the set, so that each colouring is met at every precision.
    VIEWS = [("never", ("-0.6", "0"), "1", "double"),
             ("needed", ("-0.1", "0"), "1e15", "extended"), ("needed", ("0.5", "0"), "1e15", "extended"),
             ("always", ("-0.1", "0"), "1e15", "arbitrary"), ("always", ("0.5", "0"), "1e15", "arbitrary")]

    def test_the_colour_is_the_gradients_at_the_index(self):
        with open(os.path.join(self.temp.name, "grad.zcl"), "w") as f:
            f.write(GRADIENT_COLORINGS)
        table = DEFAULT_GRADIENT.table()
        width, height, maxiter = 12, 9, 60
        for setting, center, magn, precision in self.VIEWS:
            mapping = Mapping(width, height, center=center, magn=magn)
            points = []
            for y in range(height):
                for x in range(width):
                    location = mapping.reference("double", x, y)
                    n, _, _ = builtin_model(False, location, (0.0, 0.0), 4.0, maxiter, np.float64)
                    points.append((location, min(n, maxiter)))
            for entry, index_of in GRADIENT_INDEXES.items():
                with self.subTest(f"{entry} {precision} {center}"):
                    text = ("Layer {\nlayer:\n  caption=\"Test\" method=linear\nmapping:\n"
                            f"  center={center[0]}/{center[1]} magn={magn}\nformula:\n"
                            f"  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\n"
                            f"inside:\n  filename=\"grad.zcl\" entry=\"{entry}\" transfer=1\n"
                            f"outside:\n  filename=\"grad.zcl\" entry=\"{entry}\"\n}}\n")
                    pixels, lines = self.render(self.par(text), width, height, "--arbitrary", setting)
                    self.assertTrue(lines[0].startswith(precision) and lines[0].endswith(" done"), lines)
                    for i, (location, n) in enumerate(points):
                        position = map_position(float(np.float32(index_of(location, n))), 1.0, 1, 0, True)
                        code = int(np.rint(np.float64(position) * GRADIENT_STEPS)) % GRADIENT_STEPS
                        b, g, r, a = table[code * 4:code * 4 + 4]
                        got = tuple(pixels[i * 4:i * 4 + 4])
                        self.assertTrue(all(abs(p - q) <= 2 for p, q in zip(got, (r, g, b, a))),
                                        (i, location, n, got, (r, g, b, a)))


if __name__ == "__main__":
    zvtest.main()
