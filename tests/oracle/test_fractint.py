"""Fractint import: palettes against a model of the digit and run rules, the compatibility libraries
compiled at every precision, and imported entries of every type rendered to the picture their
parameters describe.

The render check decodes each pixel's colour back to a Fractint colour number through a palette whose
256 entries lie far apart, and compares it with an mpmath model of the type's published formula: the
iteration at which the orbit escapes (Fractint's count), or colour 0 inside. Pixel locations come from
map-pixel on the imported mapping. A pixel whose count differs between the model at 113 bits and at
double precision lies on a band's edge, where rounding decides: it is left out, and most pixels must
remain.
"""
import cmath
import math
import os
import re
import sys
import unittest

import mpmath
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

LIBRARIES = os.path.join(zvtest.DATA_DIR, "formulas", "fractint")
DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_`abcdefghijklmnopqrstuvwxyz"


def entry_names(path):
    with open(path) as f:
        names = re.findall(r"^(\S+) \{$", f.read(), re.M)
    return [n for n in names if n != "comment"]


def model_palette(text):
    """The digit and run rules, written again: a list of 256 (r, g, b), or None for an error."""
    entries = [(0, 0, 0)] * 256
    n, pending, at = 0, 0, 0
    while at < len(text):
        if n >= 256:
            return None
        if text[at] == "<":
            close = text.find(">", at + 1)
            if n == 0 or close < 0 or not re.fullmatch(r"[+-]?\d+", text[at + 1:close]):
                return None
            count = int(text[at + 1:close])
            if count < 0 or count > 256 - n:
                return None
            pending, n, at = count, n + count, close + 1
            continue
        if len(text) - at < 3 or any(c not in DIGITS for c in text[at:at + 3]):
            return None
        cur = tuple(DIGITS.index(c) * 255 // 63 for c in text[at:at + 3])
        entries[n] = cur
        at += 3
        if pending:
            prev = entries[n - pending - 1]
            for i in range(pending):
                # truncation toward zero, as integer division in the program
                entries[n - pending + i] = tuple(p + int((i + 1) * (c - p) / (pending + 1)) for p, c in zip(prev, cur))
            pending = 0
        n += 1
    return entries


class Palettes(unittest.TestCase):
    def decode(self, text):
        result = zvtest.run_driver("fractint-palette", text, check=False)
        if result.returncode != 0:
            self.assertEqual(result.stderr.decode().strip(), "Invalid colors text")
            return None
        return [tuple(int(v) for v in line.split("\t")) for line in result.stdout.decode().splitlines()]

    def test_texts_decode_as_the_model_does(self):
        cases = ["000<3>zzz", "z00<2>000", "zzz<3>", "0Az_`a<10>9Zz<1>123", "000<254>zzz", "abc" * 256,
                 "<3>000", "000<-5>111", "000<300>", "000<2147483647>", "abc" * 257, "00", "0 0", "000<x>1",
                 "".join(DIGITS[i % 64] * 3 for i in range(200)) + "<55>zzz"]
        for text in cases:
            with self.subTest(text=text[:40]):
                self.assertEqual(self.decode(text), model_palette(text))


def compile_entry(path, entry, precision):
    return zvtest.run_driver("slot-compile", path, entry, "--precision", precision, check=False)


class Libraries(unittest.TestCase):
    def test_every_entry_compiles_at_every_precision(self):
        for extension, least in (("zfm", 18), ("zcl", 4), ("zxf", 3)):
            path = os.path.join(LIBRARIES, "Fractint." + extension)
            names = entry_names(path)
            self.assertGreaterEqual(len(names), least)
            for name in names:
                for precision in ("double", "extended", "arbitrary:40"):
                    with self.subTest(entry=name, precision=precision):
                        result = compile_entry(path, name, precision)
                        self.assertEqual((result.returncode, result.stdout.decode()), (0, "ok\n"),
                                         result.stderr.decode())


# ---- the types' formulas, at a precision: each a start and a step over complex numbers

def one(ctx, x):
    return ctx.mpc(x) if ctx is not None else complex(x)


def funcs(ctx):
    if ctx is None:
        return {"sin": cmath.sin, "cos": cmath.cos, "exp": cmath.exp, "log": cmath.log, "sqr": lambda z: z * z}
    return {"sin": ctx.sin, "cos": ctx.cos, "exp": ctx.exp, "log": ctx.log, "sqr": lambda z: z * z}


def types(ctx, p):
    f = funcs(ctx)
    c0 = lambda v: one(ctx, v)  # noqa: E731
    p1 = c0(complex(p[0], p[1])) if len(p) > 1 else None
    p2 = c0(complex(p[2], p[3])) if len(p) > 3 else None

    def manowar(seed):
        def start(c):
            return (c, c)

        def step(state, c):
            z, z1 = state
            return (z * z + z1 + (c if seed is None else seed), z)
        return start, step

    def barnsley(seed):
        def step(z, c):
            k = c if seed is None else seed
            return (z - 1) * k if z.real >= 0 else (z + 1) * k
        return (lambda c: c), step

    return {
        "mandel": (lambda c: c0(0), lambda z, c: z * z + c),
        "julia": (lambda c: c, lambda z, c: z * z + p1),
        "mandel4": (lambda c: c0(0), lambda z, c: (z * z) * (z * z) + c),
        "julia4": (lambda c: c, lambda z, c: (z * z) * (z * z) + p1),
        "lambda": (lambda c: c, lambda z, c: p1 * z * (1 - z)),
        "mandellambda": (lambda c: c0(0.5), lambda z, c: c * z * (1 - z)),
        "manowar": manowar(None),
        "manowarj": manowar(p1),
        "barnsleym1": barnsley(None),
        "barnsleyj1": barnsley(p1),
        "spider": (lambda c: (c, c), lambda s, c: (s[0] * s[0] + s[1], 0.5 * s[1] + (s[0] * s[0] + s[1]))),
        "tetrate": (lambda c: c, lambda z, c: f["exp"](z * f["log"](c))),
        "lambdafn": (lambda c: c, lambda z, c: p1 * f["sin"](z)),
        "mandelfn": (lambda c: c, lambda z, c: c * f["sin"](z)),
        "fn*z+z": (lambda c: c, lambda z, c: p1 * f["sin"](z) * z + p2 * z),
        "fn+fn": (lambda c: c, lambda z, c: p1 * f["sin"](z) + p2 * f["sqr"](z)),
        "fn(z*z)": (lambda c: c, lambda z, c: f["sin"](z * z)),
        "sqr(fn)": (lambda c: c, lambda z, c: f["sin"](z) ** 2),
        **newton_types(ctx, p),
        **magnet_types(ctx, p),
        "marksmandel": (lambda c: c0(complex(p[0], p[1])), lambda z, c: c ** (p[2] - 1) * (z * z) + c),
        "marksjulia": (lambda c: c, lambda z, c: c0(complex(p[0], p[1])) ** (p[2] - 1) * (z * z) + c0(complex(p[0], p[1]))),
        "lambda(fn||fn)": (lambda c: c, lambda z, c: p1 * (f["sin"](z) if squared(z) < p[2] else f["sqr"](z))),
        "julia(fn||fn)": (lambda c: c, lambda z, c: (f["sin"](z) if squared(z) < p[2] else f["sqr"](z)) + p1),
        "manlam(fn||fn)": (lambda c: c + p1, lambda z, c: c * (f["sin"](z) if squared(z) < p[2] else f["sqr"](z))),
        "mandel(fn||fn)": (lambda c: p1, lambda z, c: (f["sin"](z) if squared(z) < p[2] else f["sqr"](z)) + c),
    }


def squared(z):
    """Fractint's |z|: the squared modulus."""
    return z.real * z.real + z.imag * z.imag


def newton_types(ctx, p):
    """Newton's method for z^n = 1 and for z^a = b: a start, a step, when the orbit has converged, and
    the colour of a converged orbit (its iteration count k, or for the basin types the root's number)."""
    log, arg, pi = (cmath.log, cmath.phase, cmath.pi) if ctx is None else (ctx.log, ctx.arg, ctx.pi)

    def converged(z, old, bailout):
        return squared(z - old) < 1e-12

    def step(a, b):
        return lambda z, c: ((a - 1) * z ** a + b) / (a * z ** (a - 1))

    order = p[0] if p else 3
    n = max(1, math.floor(order + 0.5))

    def basin(k, z):
        root = math.floor(order * arg(z) / (2 * pi) + 0.5) % n
        return 1 + root + (n if len(p) > 1 and p[1] != 0 and k % 2 == 1 else 0)

    a = complex(p[0], p[1]) if len(p) > 3 else None
    b = complex(p[2], p[3]) if len(p) > 3 else None
    if ctx is not None and a is not None:
        a, b = ctx.mpc(a), ctx.mpc(b)
    m = max(1, math.floor(a.real + 0.5)) if a is not None else 1

    def branch(k, z):
        return 1 + math.floor((a * log(z) - log(b)).imag / (2 * pi) + 0.5) % m

    real_order = order if ctx is None else ctx.mpf(order)
    return {
        "newton": (lambda c: c, step(real_order, 1), converged, None),
        "newtbasin": (lambda c: c, step(real_order, 1), converged, basin),
        "complexnewton": (lambda c: c, step(a, b) if a is not None else None, converged, None),
        "complexbasin": (lambda c: c, step(a, b) if a is not None else None, converged, branch),
    }


def magnet_types(ctx, p):
    """Magnet I and II: orbits end when they escape or reach the fixed point 1."""
    seed = complex(p[0], p[1]) if len(p) > 1 else 0j
    if ctx is not None:
        seed = ctx.mpc(seed)

    def one(z, c):
        return ((z * z + c - 1) / (2 * z + c - 2)) ** 2

    def two(z, c):
        return ((z ** 3 + 3 * (c - 1) * z + (c - 1) * (c - 2)) / (3 * z * z + 3 * (c - 2) * z + (c - 1) * (c - 2) + 1)) ** 2

    def done(z, old, bailout):
        return squared(z) >= bailout or squared(z - 1) < 1e-8

    return {
        "magnet1m": (lambda c: seed, one, done, None),
        "magnet1j": (lambda c: c, lambda z, c: one(z, seed), done, None),
        "magnet2m": (lambda c: seed, two, done, None),
        "magnet2j": (lambda c: c, lambda z, c: two(z, seed), done, None),
    }


# type: (parameter text, Fractint params as numbers, bailout)
CASES = {
    "mandel": ("center-mag=-0.5/0/1", [], 4),
    "julia": ("center-mag=0/0/1 params=-0.8/0.156", [-0.8, 0.156], 4),
    "mandel4": ("center-mag=0/0/1", [], 4),
    "julia4": ("center-mag=0/0/1 params=0.6/0.55", [0.6, 0.55], 4),
    "lambda": ("center-mag=0.5/0/1 params=0.85/0.6", [0.85, 0.6], 4),
    "mandellambda": ("center-mag=1/0/0.4", [], 4),
    "manowar": ("center-mag=-0.2/0/1.2", [], 4),
    "manowarj": ("center-mag=0/0/1 params=0.1/0.1", [0.1, 0.1], 4),
    "barnsleym1": ("center-mag=0/0/0.5", [], 4),
    "barnsleyj1": ("center-mag=0/0/0.5 params=0.6/1.1", [0.6, 1.1], 4),
    "spider": ("center-mag=-0.5/0/0.8", [], 4),
    "tetrate": ("center-mag=0/0/0.4", [], 4),
    "lambdafn": ("center-mag=0/0/0.4 params=1/0.4 function=sin", [1, 0.4], 64),
    "mandelfn": ("center-mag=0/0/0.3 function=sin", [], 64),
    "fn*z+z": ("center-mag=0/0/0.5 params=1/0/1/0 function=sin", [1, 0, 1, 0], 64),
    "fn+fn": ("center-mag=0/0/0.5 params=1/0/0.5/0 function=sin/sqr", [1, 0, 0.5, 0], 64),
    "fn(z*z)": ("center-mag=0/0/1 function=sin", [], 64),
    "sqr(fn)": ("center-mag=0/0/1 function=sin", [], 64),
    "newton": ("center-mag=0.01/0.02/0.6 params=5", [5], 0),
    "newtbasin": ("center-mag=0.01/0.02/0.6 params=4/1", [4, 1], 0),
    "complexnewton": ("center-mag=0.01/0.02/0.6 params=3/0.2/1/0.5", [3, 0.2, 1, 0.5], 0),
    "complexbasin": ("center-mag=0.01/0.02/0.6 params=4/0/0/1", [4, 0, 0, 1], 0),
    "magnet1m": ("center-mag=1.5/0/0.3", [], 100),
    "magnet1j": ("center-mag=1/0/0.4 params=0.5/0.3", [0.5, 0.3], 100),
    "magnet2m": ("center-mag=1.2/0/0.4", [], 100),
    "magnet2j": ("center-mag=1/0/0.4 params=1.5/0.2", [1.5, 0.2], 100),
    "marksmandel": ("center-mag=-0.3/0/0.8 params=0/0/2", [0, 0, 2], 4),
    "marksjulia": ("center-mag=0/0/0.8 params=0.1/0.9/1.5", [0.1, 0.9, 1.5], 4),
    "lambda(fn||fn)": ("center-mag=0/0/0.5 params=1/0.1/1 function=sin/sqr", [1, 0.1, 1], 64),
    "julia(fn||fn)": ("center-mag=0/0/0.6 params=0.1/0.2/4 function=sin/sqr", [0.1, 0.2, 4], 64),
    "manlam(fn||fn)": ("center-mag=0/0/0.4 params=0/0/10 function=sin/sqr", [0, 0, 10], 64),
    "mandel(fn||fn)": ("center-mag=-0.5/0/0.8 params=0/0/0.5 function=sin/sqr", [0, 0, 0.5], 64),
}
WIDTH, HEIGHT, MAXITER = 24, 18, 40


def palette_text():
    # Entry i: red from its low four bits reversed, green from its high four: every two entries differ
    # by 16 or more in one channel, and no three in a row lie on a line, so that the imported gradient
    # keeps a node for every entry.
    def reversed4(v):
        return int(f"{v:04b}"[::-1], 2)
    return "".join(DIGITS[4 * reversed4(i & 15)] + DIGITS[4 * (i >> 4)] + "0" for i in range(256))


# Fractint's bailout tests: escape when the measure reaches the bailout.
TESTS = {
    "mod": lambda x, y, b: x * x + y * y >= b,
    "real": lambda x, y, b: x * x >= b,
    "imag": lambda x, y, b: y * y >= b,
    "or": lambda x, y, b: x * x >= b or y * y >= b,
    "and": lambda x, y, b: x * x >= b and y * y >= b,
    "manh": lambda x, y, b: (abs(x) + abs(y)) ** 2 >= b,
    "manr": lambda x, y, b: (x + y) ** 2 >= b,
}


def model_count(start, step, c, bailout, pair, test="mod", stop=None, colour=None):
    """Fractint's colour: the iteration k at which the orbit escaped (or, with a stop rule, ended),
    through the colour rule when there is one; 0 inside."""
    state = start(c)
    escaped = TESTS[test]
    for k in range(1, MAXITER):
        old = state
        state = step(state, c)
        z = state[0] if pair else state
        if stop(z, old, bailout) if stop else escaped(z.real, z.imag, bailout):
            return colour(k, z) if colour else k
    return 0


class Rendered(zvtest.FormulaFolderCase):
    def render(self, type_name, keys, *options):
        par = self.write("t.par", f"T {{\n  type={type_name} {keys} maxiter={MAXITER} inside=0 periodicity=no "
                                  f"passes=1 colors={palette_text()}\n}}\n")
        zvtest.run_driver("doc-render", par, "T", WIDTH, HEIGHT, self.path("t.png"), "--formulas", LIBRARIES,
                          *options, env=self.env)
        zvtest.run_driver("fractint-import", par, "T", self.path("t.txt"), "--formulas", LIBRARIES, env=self.env)
        with open(self.path("t.txt"), newline="") as f:
            text = f.read()
        mapping = re.search(r"center=\S+ magn=\S+( angle=\S+)?", text).group(0)
        pixels = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
        out = zvtest.run_driver("map-pixel", WIDTH, HEIGHT, "mapping:\n " + mapping,
                                input_bytes="".join(f"{x} {y}\n" for x, y in pixels).encode())
        locations = [tuple(line.split("\t")) for line in out.stdout.decode().splitlines()]
        with Image.open(self.path("t.png")) as image:
            colours = list(image.convert("RGB").getdata())
        return pixels, locations, colours

    def colour_numbers(self, colours):
        entries = model_palette(palette_text())
        numbers = []
        for colour in colours:
            best = min(range(256), key=lambda i: sum((a - b) ** 2 for a, b in zip(entries[i], colour)))
            distance = sum((a - b) ** 2 for a, b in zip(entries[best], colour))
            self.assertLess(distance, 3 * 6 * 6, f"{colour} is no palette colour")
            numbers.append(best)
        return numbers

    def check(self, type_name, keys, params, bailout, test="mod", options=()):
        mpmath.mp.prec = 113
        pixels, locations, colours = self.render(type_name, keys, *options)
        numbers = self.colour_numbers(colours)
        exact, rough = types(mpmath.mp, params)[type_name], types(None, params)[type_name]
        pair = type_name in ("manowar", "manowarj", "spider")
        checked = 0
        for (x, y), (re_text, im_text), number in zip(pixels, locations, numbers):
            c = mpmath.mpc(mpmath.mpf(re_text), mpmath.mpf(im_text))
            try:
                expected = model_count(*exact[:2], c, bailout, pair, test, *exact[2:])
            except ZeroDivisionError:
                continue  # a pole of the step: no orbit to compare
            try:
                twin = model_count(*rough[:2], complex(float(re_text), float(im_text)), bailout, pair, test, *rough[2:])
            except (ValueError, OverflowError, ZeroDivisionError):
                twin = None  # log(0) or an overflow in doubles: left to the engine's own rules
            if twin != expected:
                continue
            checked += 1
            self.assertEqual(number, expected, f"{type_name} pixel {x},{y} at {re_text},{im_text}")
        self.assertGreater(checked, 0.8 * len(pixels))
        self.assertGreater(len(set(numbers)), 4, f"{type_name} shows too few colours")

    def test_every_type_renders_its_iteration_counts(self):
        for type_name, (keys, params, bailout) in CASES.items():
            with self.subTest(type=type_name):
                self.check(type_name, keys, params, bailout)

    def test_every_bailout_test(self):
        for test in TESTS:
            with self.subTest(test=test):
                self.check("mandel", f"center-mag=-0.5/0/1 bailoutest={test} bailout=9", [], 9, test)

    def test_arbitrary_precision_renders_the_same_counts(self):
        for type_name in ("mandel", "julia", "fn+fn"):
            keys, params, bailout = CASES[type_name]
            with self.subTest(type=type_name):
                self.check(type_name, keys, params, bailout, options=("--arbitrary", "always"))


class BasinImport(zvtest.FormulaFolderCase):
    """The basin types bring the colouring of their name with the type's values; decomp and potential
    still choose their own colourings."""

    def outside(self, keys):
        par = self.write("b.par", f"B {{\n  {keys}\n}}\n")
        zvtest.run_driver("fractint-import", par, "B", self.path("b.txt"), "--formulas", LIBRARIES, env=self.env)
        with open(self.path("b.txt")) as f:
            text = f.read()
        return re.search(r'\noutside:\n(.*?)\n(?=\S)', text, re.S).group(1)

    def test_the_colouring_follows_the_type(self):
        cases = [
            ("type=newtbasin params=5/1", 'entry="newtbasin" p_order=5 p_stripes=1'),
            ("type=complexbasin params=4/0.5/0/1", 'entry="complexbasin" p_degree=4/0.5 p_root=0/1'),
            ("type=newton params=5", 'entry="outside"'),
            ("type=newtbasin params=5 decomp=4", 'entry="decomp"'),
            ("type=complexbasin potential=255/2/100", 'entry="potential"'),
        ]
        for keys, expected in cases:
            with self.subTest(keys=keys):
                self.assertIn(expected, self.outside(keys))


if __name__ == "__main__":
    zvtest.main()
