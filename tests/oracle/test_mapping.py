"""Location mapping (zvdriver map-pixel, select-precision) against numpy and mpmath.

Double results must equal numpy's float64 arithmetic done in the same order, and extended results
numpy's longdouble (the x87 80-bit type on x86-64); sine, cosine and tangent come from the C library in
both. Arbitrary-precision results are compared with mpmath at twice the digits, from the same extended
prepared values and the centre read from its text. The middle pixel must give the centre exactly.
"""
import math
import os
import random
import sys
import unittest

import mpmath
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

LD = np.longdouble
PI_TEXT = "3.141592653589793238462643383279502884"


def select(width, height, magnification, extra=None):
    args = ["select-precision", width, height, magnification] + ([] if extra is None else [extra])
    return zvtest.run_driver(*args).stdout.decode().strip()


def expected_choice(width, height, magnification, extra=0):
    mpmath.mp.dps = 50
    extent = max(width, height) * mpmath.mpf(magnification)
    digits = max(int(round(float(mpmath.log10(extent)))) + 2, 5) + extra
    digits = min(max(digits, 2), 16384)
    if digits <= 16:
        return "double 16"
    if digits <= 20:
        return "extended 19"
    return f"arbitrary {digits}"


def map_pixels(width, height, text, pixels):
    data = "".join(f"{x} {y}\n" for x, y in pixels).encode()
    out = zvtest.run_driver("map-pixel", width, height, text, input_bytes=data).stdout.decode().splitlines()
    assert len(out) == len(pixels), out
    return [tuple(line.split("\t")) for line in out]


class Mapping:
    """A location as the driver reads it, with the scale computed as the mapping computes it."""

    def __init__(self, width, height, center=("0", "0"), magn="1", angle="0", stretch="1", skew="0"):
        self.width, self.height = width, height
        self.center, self.magn, self.angle, self.stretch, self.skew = center, magn, angle, stretch, skew

    def text(self):
        return (f"mapping:\n center={self.center[0]}/{self.center[1]} magn={self.magn} angle={self.angle} "
                f"stretch={self.stretch} skew={self.skew}")

    def scale(self):
        m = LD(self.magn)
        if self.height * 4 < self.width * 3:
            return LD(3) / (m * LD(self.height))
        return LD(4) / (m * LD(self.width))

    def prepared(self, kind):
        """w2, h2, sin, cos, tan, 1/stretch, scale, centre of a mapper at float type kind."""
        w2, h2 = -(self.width // 2), self.height // 2
        if kind == "double":
            rpd = math.pi / 180.0
            a = float(np.float64(LD(self.angle))) * rpd
            t = math.tan(-float(np.float64(LD(self.skew))) * rpd)
            return (np.float64(w2), np.float64(h2), np.float64(math.sin(a)), np.float64(math.cos(a)),
                    np.float64(t), np.float64(1.0) / np.float64(LD(self.stretch)), np.float64(self.scale()),
                    np.float64(LD(self.center[0])), np.float64(LD(self.center[1])))
        rpd = LD(PI_TEXT) / LD(180)
        a = LD(self.angle) * rpd
        return (LD(w2), LD(h2), np.sin(a), np.cos(a), np.tan(-LD(self.skew) * rpd), LD(1) / LD(self.stretch),
                self.scale(), LD(self.center[0]), LD(self.center[1]))

    def reference(self, kind, x, y):
        w2, h2, s, c, t, inv, scale, cr, ci = self.prepared(kind)
        ftype = np.float64 if kind == "double" else LD
        dx = w2 + ftype(x)
        dy = h2 - ftype(y)
        u = (dy * t + dx) * inv
        re = u * c - dy * s
        im = dy * c + u * s
        return re * scale + cr, im * scale + ci

    def mp_reference(self, x, y):
        """The arbitrary-precision mapping: extended prepared values, the centre at full precision."""
        w2, h2, s, c, t, inv, scale, _, _ = self.prepared("extended")
        exact = [mpmath.mpf(v.as_integer_ratio()[0]) / v.as_integer_ratio()[1] for v in (w2, h2, s, c, t, inv, scale)]
        w2, h2, s, c, t, inv, scale = exact
        dx = w2 + mpmath.mpf(x)
        dy = h2 - mpmath.mpf(y)
        u = (dy * t + dx) * inv
        return ((u * c - dy * s) * scale + mpmath.mpf(self.center[0]),
                (dy * c + u * s) * scale + mpmath.mpf(self.center[1]))


class SelectPrecisionTest(unittest.TestCase):
    def test_switch_points(self):
        cases = [
            (800, 600, "1", None), (800, 600, "1.25e11", None), (800, 600, "1.25e12", None),
            (800, 600, "1.25e15", None), (800, 600, "1.25e16", None), (801, 601, "3e40", None),
            (640, 480, "1e4000", None), (800, 600, "1", -10), (800, 600, "1", 11), (800, 600, "1", 16),
            (800, 600, "1e4000", 16384), (65535, 1, "1e4000", 16384), (800, 600, "1e-30", 0),
        ]
        for width, height, magn, extra in cases:
            with self.subTest(width=width, height=height, magn=magn, extra=extra):
                self.assertEqual(select(width, height, magn, extra), expected_choice(width, height, magn, extra or 0))

    def test_the_clamp_holds_at_both_ends(self):
        self.assertEqual(select(800, 600, "1", -16384), "double 16")
        self.assertEqual(select(800, 600, "1e4000", 16384), "arbitrary 16384")

    def test_bad_arguments_are_refused(self):
        for args in (["0", "600", "1"], ["800", "600", "0"], ["800", "600", "x"], ["800", "600", "1", "16385"]):
            with self.subTest(args=args):
                result = zvtest.run_driver("select-precision", *args, check=False)
                self.assertEqual(result.returncode, 1)


MAPPINGS = [
    Mapping(800, 600),
    Mapping(801, 601, center=("-0.75", "0.1"), magn="2.5", angle="30", stretch="1.5", skew="20"),
    Mapping(640, 200, center=("0.3", "-1.7"), magn="1000", angle="-123.25", stretch="0.7", skew="-45"),
    Mapping(199, 1001, center=("-1.25", "0.0625"), magn="0.5", angle="90", stretch="3", skew="10"),
]


class MapPixelTest(unittest.TestCase):
    def check_fixed(self, mapping, kind, parse):
        rng = random.Random(7)
        pixels = [(mapping.width // 2, mapping.height // 2), (0, 0), (mapping.width - 1, mapping.height - 1)]
        pixels += [(rng.randrange(mapping.width), rng.randrange(mapping.height)) for _ in range(40)]
        pixels += [(rng.randrange(mapping.width) + 0.5, rng.randrange(mapping.height) + 0.25) for _ in range(10)]
        out = map_pixels(mapping.width, mapping.height, mapping.text(), pixels)
        for (x, y), (re, im) in zip(pixels, out):
            ref = mapping.reference(kind, x, y)
            self.assertEqual((parse(re), parse(im)), ref, f"{kind} pixel {x},{y} of {mapping.text()}")
        # The middle pixel is the centre itself.
        centre = mapping.prepared(kind)[7:]
        self.assertEqual((parse(out[0][0]), parse(out[0][1])), centre)

    def test_double_equals_numpy_float64(self):
        for mapping in MAPPINGS:
            with self.subTest(mapping=mapping.text()):
                self.assertEqual(select(mapping.width, mapping.height, mapping.magn), "double 16")
                self.check_fixed(mapping, "double", np.float64)

    def test_extended_equals_numpy_longdouble(self):
        for base in MAPPINGS:
            mapping = Mapping(base.width, base.height, base.center, "1e15", base.angle, base.stretch, base.skew)
            with self.subTest(mapping=mapping.text()):
                self.assertEqual(select(mapping.width, mapping.height, mapping.magn), "extended 19")
                self.check_fixed(mapping, "extended", LD)

    def test_arbitrary_agrees_with_mpmath(self):
        cases = [
            Mapping(801, 601, center=("-0.743643887037158704752191506114774", "0.131825904205311970493132056385139"),
                    magn="3e30", angle="33.5", stretch="1.25", skew="12"),
            Mapping(400, 300, center=("-1.7499999999999999999999999999999999999999991", "1e-45"),
                    magn="7e40", angle="-90", stretch="1", skew="0"),
            Mapping(3, 2, center=("0.25", "-0.125"), magn="1e25"),
        ]
        rng = random.Random(11)
        for mapping in cases:
            with self.subTest(mapping=mapping.text()):
                choice = select(mapping.width, mapping.height, mapping.magn)
                kind, digits = choice.split()
                self.assertEqual(kind, "arbitrary")
                digits = int(digits)
                pixels = [(mapping.width // 2, mapping.height // 2), (0, 0), (mapping.width - 1, 0)]
                pixels += [(rng.randrange(mapping.width), rng.randrange(mapping.height)) for _ in range(20)]
                out = map_pixels(mapping.width, mapping.height, mapping.text(), pixels)
                mpmath.mp.dps = 2 * digits + 20
                scale = mpmath.mpf(mapping.scale().as_integer_ratio()[0]) / mapping.scale().as_integer_ratio()[1]
                for (x, y), (re, im) in zip(pixels, out):
                    ref = mapping.mp_reference(x, y)
                    for got, want in zip((re, im), ref):
                        # The location's digits reach two places below a pixel.
                        self.assertLess(abs(mpmath.mpf(got) - want), scale / 20, f"pixel {x},{y}: {got} vs {want}")
                # The middle pixel is the centre itself, read from its text at the mapping's digits.
                for got, text in zip(out[0], mapping.center):
                    self.assertLessEqual(abs(mpmath.mpf(got) - mpmath.mpf(text)),
                                         abs(mpmath.mpf(text)) * mpmath.mpf(10) ** (1 - digits))
                if mapping.center == ("0.25", "-0.125"):
                    self.assertEqual(out[0], ("0.25", "-0.125"))

    def test_bad_input_is_refused(self):
        for args, data in ((["800", "600", "layer:\n magn=1"], b"1 1\n"), (["800", "600", "mapping:\n transforms=x"], b""),
                           (["800", "600", "mapping:\n magn=1"], b"1\n"), (["0", "600", "mapping:"], b"")):
            with self.subTest(args=args):
                result = zvtest.run_driver("map-pixel", *args, input_bytes=data, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)


if __name__ == "__main__":
    zvtest.main()
