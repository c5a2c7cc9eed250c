"""zvdriver run --builtin: the built-in Mandelbrot and Julia loops against references.

Double and extended precision follow a numpy longdouble model of the loop (64-bit mantissas, rounded to
nearest, the order of operations of the loop): z := start^2 + c first for Mandelbrot; each step computes
s := x*x + y*y of z before the step and z := ((x*x - y*y) + cr, 2 (x*y) + ci); maxiter - 1 steps (at
least 1), each but the last tested: s rounded to double exceeds the bailout when its upper 32 bits,
unsigned, are greater than the bailout's. z is stored at the precision's width.

Arbitrary precision is compared with mpmath at twice the digits, where mpmath at the run's digits agrees
with it: the count must be the same and z must agree to the digits the two mpmath runs share.
"""
import struct
import unittest

import numpy as np
from mpmath import mp, mpf

import zvtest

L = np.longdouble


def high_word(value):
    return struct.unpack("<Q", struct.pack("<d", float(value)))[0] >> 32


def model(julia, pixel, seed, bailout, maxiter, width):
    """The loop of the double (width float64) or extended (width longdouble) routine."""
    def stored(v):
        return L(np.float64(v)) if width is np.float64 else L(v)

    # The driver reads pixels at the precision's width and parameters as long doubles.
    if width is np.float64:
        cr, ci = L(pixel[0]), L(pixel[1])
    else:
        cr, ci = L(repr(pixel[0])), L(repr(pixel[1]))
    sr, si = stored(L(repr(seed[0]))), stored(L(repr(seed[1])))
    if julia:
        x, y = cr, ci
        cr, ci = sr, si
    else:
        x, y = stored(sr * sr - si * si) + cr, stored(L(2) * sr * si) + ci
    limit = high_word(np.float64(bailout))
    n = max(maxiter - 1, 1)
    for remaining in range(n, 0, -1):
        x2, y2 = x * x, y * y
        s = x2 + y2
        xy = x * y
        x, y = (x2 - y2) + cr, (xy + xy) + ci
        if remaining == 1:
            return maxiter, x, y
        if high_word(np.float64(s)) > limit:
            return maxiter - remaining, x, y
    raise AssertionError("not reached")


def run_builtin(name, pixels, *options):
    text = "".join(f"{re!r}\t{im!r}\n" for re, im in pixels)
    out = zvtest.run_driver("run", "--builtin", name, *options, input_bytes=text.encode()).stdout.decode()
    rows = [line.split("\t") for line in out.splitlines()]
    return [(int(r[0]), r[1], r[2], r[3]) for r in rows]


def grid(x0, x1, y0, y1, columns, rows):
    return [(x0 + (x1 - x0) * i / (columns - 1), y0 + (y1 - y0) * j / (rows - 1))
            for j in range(rows) for i in range(columns)]


VIEW = grid(-2.2, 0.7, -1.25, 1.25, 29, 21)
JULIA_SEED = (-0.8, 0.156)
JULIA_VIEW = grid(-1.6, 1.6, -1.0, 1.0, 25, 17)
PRECISIONS = {"double": np.float64, "extended": L}


class ModelTest(unittest.TestCase):
    def check_view(self, name, julia, pixels, seed, bailout, maxiter):
        for precision, width in PRECISIONS.items():
            options = ["--precision", precision, "--maxiter", maxiter, "--bailout", repr(bailout)]
            if seed != (0.0, 0.0):
                options += ["--seed", f"{seed[0]!r},{seed[1]!r}"]
            rows = run_builtin(name, pixels, *options)
            self.assertEqual(len(rows), len(pixels))
            for pixel, (n, state, zre, zim) in zip(pixels, rows):
                with self.subTest(precision=precision, pixel=pixel):
                    count, x, y = model(julia, pixel, seed, bailout, maxiter, width)
                    self.assertEqual(n, count)
                    self.assertEqual(state, "inside" if count >= maxiter else "outside")
                    self.assertEqual(width(zre), width(x))
                    self.assertEqual(width(zim), width(y))

    def test_mandelbrot_view(self):
        self.check_view("mandelbrot", False, VIEW, (0.0, 0.0), 4.0, 150)

    def test_mandelbrot_with_start_and_odd_bailout(self):
        self.check_view("mandelbrot", False, VIEW[::3], (0.125, -0.0625), 5.5, 60)

    def test_julia_view(self):
        self.check_view("julia", True, JULIA_VIEW, JULIA_SEED, 4.0, 120)

    def test_escape_at_every_step_of_a_chunk(self):
        # Points right of the cusp leave after 1 to about 60 steps; the loops take steps in runs of eight,
        # so the leaving step falls at every place of a run, and, with the smaller maxiters, of the tail.
        pixels = [(0.25 + 2.0 ** -(k / 8), y) for k in range(-24, 120) for y in (0.0, 0.0625)]
        counts = {model(False, p, (0.0, 0.0), 4.0, 200, L)[0] for p in pixels}
        self.assertLessEqual(set(range(1, 25)), counts)
        for maxiter in (200, 12, 19):
            self.check_view("mandelbrot", False, pixels, (0.0, 0.0), 4.0, maxiter)


class EdgeTest(unittest.TestCase):
    """The counts the loops promise at their edges, in every precision."""

    CASES = [
        # name, builtin, options, pixel, counts for double, extended, arbitrary
        ("maxiter 1 takes one step and is inside", "mandelbrot", ["--maxiter", 1], (3.0, 0.0), (1, 1, 1)),
        ("first iterate already outside", "mandelbrot", ["--maxiter", 3], (2.5, 0.0), (1, 1, 1)),
        ("julia point outside from the start", "julia", ["--maxiter", 50], (3.0, 1.0), (1, 1, 0)),
        ("orbit that leaves and returns within a chunk", "mandelbrot", ["--maxiter", 100, "--bailout", 1],
         (-1.1, 0.0), (1, 1, 1)),
    ]

    def test_cases(self):
        for name, builtin, options, pixel, counts in self.CASES:
            for precision, count in zip(["double", "extended", "arbitrary:30"], counts):
                with self.subTest(name, precision=precision):
                    rows = run_builtin(builtin, [pixel], "--precision", precision, *options)
                    self.assertEqual(rows[0][0], count)


class PeriodicityTest(unittest.TestCase):
    """Periodicity checking ends inside points early and changes no count."""

    def test_on_and_off_agree(self):
        pixels = grid(-1.9, 0.45, -1.1, 1.1, 23, 15)
        for precision in ["double", "extended", "arbitrary:24"]:
            maxiter = 300 if precision.startswith("arbitrary") else 2000
            off = run_builtin("mandelbrot", pixels, "--precision", precision, "--maxiter", maxiter)
            on = run_builtin("mandelbrot", pixels, "--precision", precision, "--maxiter", maxiter,
                             "--periodicity", "on")
            with self.subTest(precision=precision):
                self.assertEqual([r[0] for r in on], [r[0] for r in off])
                self.assertGreater(sum(1 for r in off if r[1] == "inside"), 20)


def mp_loop(julia, pixel, seed, bailout, maxiter, digits):
    mp.dps = digits
    cr, ci = mpf(pixel[0]), mpf(pixel[1])
    zr, zi = (cr, ci) if julia else (mpf(seed[0]), mpf(seed[1]))
    if julia:
        cr, ci = mpf(seed[0]), mpf(seed[1])
    b = mpf(bailout)
    count = maxiter
    while True:
        re2, im2 = zr * zr, zi * zi
        escaped = re2 + im2 > b
        # The step is taken whatever the test says: z at an outside stop is the z after it.
        zr, zi = (re2 - im2) + cr, 2 * zr * zi + ci
        if escaped:
            return maxiter - count, zr, zi
        count -= 1
        if count == 0:
            return maxiter, zr, zi


def agreeing_digits(a, b):
    """Significant decimal digits in which a and b agree (relative to the larger of |a|, 1e-300)."""
    mp.dps = 3000
    scale = max(abs(a), abs(b), mpf("1e-300"))
    difference = abs(a - b)
    if difference == 0:
        return 10 ** 6
    return int(mp.floor(-mp.log10(difference / scale)))


class ArbitraryTest(unittest.TestCase):
    # Binary fractions, so that every precision starts from the same pixel.
    PIXELS = [(-0.75, 0.125), (0.3125, 0.5), (-1.25, 0.015625), (0.25, 0.0), (-0.125, 0.650390625),
              (0.375, 0.09375), (-2.5, 0.3125), (-0.5, 0.0), ("0.2500152587890625", "0.0000152587890625")]

    def check(self, julia, digits, maxiter, seed=(0, 0)):
        name = "julia" if julia else "mandelbrot"
        pixels = [(str(re), str(im)) for re, im in self.PIXELS]
        text = "".join(f"{re}\t{im}\n" for re, im in pixels)
        options = ["--precision", f"arbitrary:{digits}", "--maxiter", maxiter]
        if julia:
            options += ["--seed", f"{seed[0]},{seed[1]}"]
        out = zvtest.run_driver("run", "--builtin", name, *options, input_bytes=text.encode()).stdout.decode()
        compared = 0
        for pixel, line in zip(pixels, out.splitlines()):
            n, _, zre, zim = line.split("\t")
            single = mp_loop(julia, pixel, seed, 4, maxiter, digits)
            double = mp_loop(julia, pixel, seed, 4, maxiter, 2 * digits)
            if single[0] != double[0]:
                continue  # the run's digits do not decide this pixel
            with self.subTest(digits=digits, pixel=pixel):
                compared += 1
                self.assertEqual(int(n), double[0])
                for ours, reference, other in ((zre, double[1], single[1]), (zim, double[2], single[2])):
                    mp.dps = 2 * digits
                    shared = agreeing_digits(other, reference)
                    if shared < 3:
                        continue
                    self.assertGreaterEqual(agreeing_digits(mpf(ours), reference), min(shared, digits) - 3)
        self.assertGreater(compared, len(pixels) // 2)

    def test_mandelbrot_digits(self):
        for digits in (30, 60):
            self.check(False, digits, 200)

    def test_julia(self):
        self.check(True, 40, 150, seed=("-0.796875", "0.15625"))

    def test_outside_points_end_with_the_z_of_the_double_loop(self):
        # Colourings of z (smooth counts, angles) must not change when a zoom crosses into arbitrary
        # precision: the arbitrary loop used to stop one step earlier than the double one.
        pixels = grid(-2.2, 0.7, -1.25, 1.25, 15, 11)
        double = run_builtin("mandelbrot", pixels, "--precision", "double", "--maxiter", 60)
        arbitrary = run_builtin("mandelbrot", pixels, "--precision", "arbitrary:30", "--maxiter", 60)
        outside = 0
        for pixel, d, a in zip(pixels, double, arbitrary):
            with self.subTest(pixel=pixel):
                self.assertEqual(a[:2], d[:2])
                if d[1] == "outside":
                    outside += 1
                    for x, y in ((d[2], a[2]), (d[3], a[3])):
                        self.assertAlmostEqual(float(x), float(y), delta=1e-9 * max(1.0, abs(float(x))))
        self.assertGreater(outside, 50)


if __name__ == "__main__":
    zvtest.main()
