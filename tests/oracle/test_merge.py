"""Merging two layers through zvdriver merge-png against a numpy model of the merge formulas.

The model follows the merge algorithm step by step for a list of plain layers (the top one at index 0):
the opaque base, transparency mode, opacity, the merge modes and the final background. The 8-bit
model uses the product table P[a][b] = a b / 255 and the union table D[n][c] = c / (n + c - n c / 255)
x 255, both rounded, built here from exact fractions; the 8-bit merge must equal it exactly. The float
model computes in double precision; the float merge must come within one level of 255.
"""
import concurrent.futures
import itertools
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from fractions import Fraction

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

MODE_NAMES = ("passthrough,normal,multiply,screen,overlay,softlight,hardlight,darken,lighten,difference,hue,"
              "saturation,color,luminance,addition,subtraction,hsladd,red,green,blue").split(",")
NORMAL = 1

# ---- 8-bit model

P = (np.arange(256)[:, None] * np.arange(256)[None, :] * 2 + 255) // 510  # a b / 255 rounded (no halves occur)
D = np.zeros((256, 256), dtype=np.int64)
for _n in range(256):
    for _c in range(1, 256):
        D[_n, _c] = round(Fraction(_c) / (_n + _c - Fraction(_n * _c, 255)) * 255)  # halves to even


def p(a, b):
    return P[np.clip(a, 0, 255), np.clip(b, 0, 255)]


def rgb_to_hsl8(c):
    r, g, b = c[:, 0], c[:, 1], c[:, 2]
    mn, mx = np.minimum(np.minimum(r, g), b), np.maximum(np.maximum(r, g), b)
    lum = (mn + mx) // 2
    diff = mx - mn
    grey = (lum == 0) | (diff == 0)
    d = np.where(grey, 1, diff)
    sat = np.where(lum >= 128, diff * 255 // np.where(grey, 1, 510 - mx - mn), diff * 255 // np.where(grey, 1, mx + mn))
    red_max = mx == r
    green_max = ~red_max & (mx == g)
    hue = np.where(
        red_max,
        np.where(mn == g, (r - b) * 60 // d + 300, 60 - (r - g) * 60 // d),
        np.where(green_max,
                 np.where(mn == b, (g - r) * 60 // d + 60, 180 - (g - b) * 60 // d),
                 np.where(mn == r, (b - g) * 60 // d + 180, 300 - (b - r) * 60 // d)))
    hue = np.where(hue >= 360, 0, hue)
    return np.where(grey, 0, hue), np.where(grey, 0, sat), lum


def hsl8_to_rgb(hue, sat, lum):
    m2 = np.where(lum >= 128, lum + sat - p(lum, sat), lum * (sat + 255) // 255)
    m1 = 2 * lum - m2
    t = (m2 - m1) * (hue % 60) // 60
    up, down = m1 + t, m2 - t
    sector = hue // 60
    choices = [(m2, up, m1), (down, m2, m1), (m1, m2, up), (m1, down, m2), (up, m1, m2), (m2, m1, down)]
    rgb = np.zeros((len(hue), 3), dtype=np.int64)
    for k, channels in enumerate(choices):
        rgb[sector == k] = np.stack(channels, axis=1)[sector == k]
    rgb[m2 <= 0] = 0
    return rgb


def hsl_mode_8(combine):
    def mode(s, d):
        hs, hd = rgb_to_hsl8(s), rgb_to_hsl8(d)
        return hsl8_to_rgb(*combine(hs, hd))
    return mode


def keep_channel(index):
    def mode(s, d):
        out = d.copy()
        out[:, index] = s[:, index]
        return out
    return mode


MODES_8 = {
    2: lambda s, d: p(s, d),
    3: lambda s, d: 255 - p(255 - s, 255 - d),
    4: lambda s, d: np.where(d < 128, p(2 * d, s), 255 - p(2 * (255 - d), 255 - s)),
    5: lambda s, d: np.where(s < 128, p(d, s + 127), 255 - p(255 - d, 382 - s)),
    6: lambda s, d: np.where(s < 128, p(2 * s, d), 255 - p(2 * (255 - s), 255 - d)),
    7: np.minimum,
    8: np.maximum,
    9: lambda s, d: np.abs(d - s),
    10: hsl_mode_8(lambda s, d: (s[0], d[1], d[2])),
    11: hsl_mode_8(lambda s, d: (d[0], s[1], d[2])),
    12: hsl_mode_8(lambda s, d: (s[0], s[1], d[2])),
    13: hsl_mode_8(lambda s, d: (d[0], d[1], s[2])),
    14: lambda s, d: np.minimum(s + d, 255),
    15: lambda s, d: np.maximum(d - s, 0),
    16: hsl_mode_8(lambda s, d: ((d[0] + s[0]) % 360, np.clip(d[1] + s[1] - 128, 0, 255),
                                 np.clip(d[2] + s[2] - 128, 0, 255))),
    17: keep_channel(0),
    18: keep_channel(1),
    19: keep_channel(2),
}


class Model:
    """The merge's pixel operations on arrays (N, 4) of red, green, blue and alpha."""
    MODES = {}
    GREY = WHITE = None

    @staticmethod
    def with_colour(px, colour):
        out = px.copy()
        out[:, :3] = colour
        return out

    def apply_mode(self, below, top, mode):
        if mode not in self.MODES:
            return top
        return self.with_colour(top, self.MODES[mode](top[:, :3], below[:, :3]))

    def checker(self, columns, rows):
        grey = ((rows & 8) + columns) & 8 != 0
        return np.where(grey[:, None], self.GREY, self.WHITE)


class EightBit(Model):
    """Channels 0..255."""
    MODES = MODES_8
    GREY, WHITE = np.array([192, 192, 192, 0]), np.array([255, 255, 255, 0])

    def blend_over(self, below, top):
        a = top[:, 3:4]
        return self.with_colour(top, p(255 - a, below[:, :3]) + p(a, top[:, :3]))

    def blend_over_by(self, orig, top, weight):
        w = weight[:, 3:4]
        return self.with_colour(top, p(255 - w, orig[:, :3]) + p(w, top[:, :3]))

    def composite(self, below, top):
        da, sa = below[:, 3], top[:, 3]
        w = D[da, sa][:, None]
        out = self.with_colour(top, p(w, top[:, :3]) + p(255 - w, below[:, :3]))
        out[:, 3] = da + sa - p(da, sa)
        return out

    def scale_alpha(self, top, v):
        out = top.copy()
        out[:, 3] = p(v, top[:, 3])
        return out

    def mix(self, below, top, v):
        return self.with_colour(top, p(255 - v, below[:, :3]) + p(v, top[:, :3]))

    def fill_alpha(self, top, v):
        out = top.copy()
        out[:, 3] = v
        return out

    def fill(self, n, colour):
        return np.tile(np.array(colour, dtype=np.int64), (n, 1))

    def to_bytes(self, px):
        return px


# ---- float model (double precision)

def rgb_to_hsl_float(c):
    r, g, b = c[:, 0], c[:, 1], c[:, 2]
    mn, mx = np.minimum(np.minimum(r, g), b), np.maximum(np.maximum(r, g), b)
    lum = (mn + mx) / 2
    d = mx - mn
    grey = ~(lum > 0) | ~(d > 0)
    dd = np.where(grey, 1, d)
    divisor = 2 - mx - mn
    sat = np.where(lum <= 0.5, d / np.where(grey, 1, mx + mn), np.where(divisor > 0, d / np.where(divisor > 0, divisor, 1), 1))
    hue = np.where(
        (mx != r) & (mx != g),
        np.where(mn != r, 5 - (b - r) / dd, 3 + (b - g) / dd),
        np.where(mx != r,
                 np.where(mn != b, 3 - (g - b) / dd, 1 + (g - r) / dd),
                 np.where(mn != g, 1 - (r - g) / dd, 5 + (r - b) / dd)))
    hue = np.where(hue >= 6, 0, hue)
    return np.where(grey, 0, hue), np.where(grey, 0, sat), lum


def hsl_float_to_rgb(hue, sat, lum):
    m2 = np.where(lum >= 0.5, lum + sat - lum * sat, lum * (sat + 1))
    k = np.trunc(hue)
    m1 = 2 * lum - m2
    t = (m2 - m1) * (hue - k)
    choices = [(m2, m1 + t, m1), (m2 - t, m2, m1), (m1, m2, m1 + t), (m1, m2 - t, m2), (m1 + t, m1, m2)]
    rgb = np.stack((m2, m1, m2 - t), axis=1)
    for index, channels in enumerate(choices):
        rgb[k == index] = np.stack(channels, axis=1)[k == index]
    rgb[~(m2 > 0)] = 0
    return rgb


def hsl_mode_float(combine):
    def mode(s, d):
        return hsl_float_to_rgb(*combine(rgb_to_hsl_float(s), rgb_to_hsl_float(d)))
    return mode


def hsl_add_float(s, d):
    hue = d[0] + s[0]
    hue = np.where(hue >= 6, hue - 6, hue)
    return hue, np.clip(d[1] + s[1] - 0.5, 0, 1), np.clip(d[2] + s[2] - 0.5, 0, 1)


MODES_FLOAT = {
    2: lambda s, d: s * d,
    3: lambda s, d: 1 - (1 - s) * (1 - d),
    4: lambda s, d: np.where(d >= 0.5, 1 - 2 * (1 - s) * (1 - d), 2 * s * d),
    5: lambda s, d: np.where(s >= 0.5, 1 - (1.5 - s) * (1 - d), d * (s + 0.5)),
    6: lambda s, d: np.where(s >= 0.5, 1 - 2 * (1 - s) * (1 - d), 2 * s * d),
    7: np.minimum,
    8: np.maximum,
    9: lambda s, d: np.abs(s - d),
    10: hsl_mode_float(lambda s, d: (s[0], d[1], d[2])),
    11: hsl_mode_float(lambda s, d: (d[0], s[1], d[2])),
    12: hsl_mode_float(lambda s, d: (s[0], s[1], d[2])),
    13: hsl_mode_float(lambda s, d: (d[0], d[1], s[2])),
    14: lambda s, d: np.minimum(s + d, 1),
    15: lambda s, d: np.maximum(d - s, 0),
    16: hsl_mode_float(hsl_add_float),
    17: keep_channel(0),
    18: keep_channel(1),
    19: keep_channel(2),
}


class Float(Model):
    """Channels 0..1 in double precision."""
    MODES = MODES_FLOAT
    GREY, WHITE = np.array([0.75, 0.75, 0.75, 0]), np.array([1.0, 1, 1, 0])

    def blend_over(self, below, top):
        a = top[:, 3:4]
        return self.with_colour(top, top[:, :3] * a + (1 - a) * below[:, :3])

    def blend_over_by(self, orig, top, weight):
        w = weight[:, 3:4]
        return self.with_colour(top, top[:, :3] * w + (1 - w) * orig[:, :3])

    def composite(self, below, top):
        da, sa = below[:, 3], top[:, 3]
        a = da + sa - da * sa
        w = np.where(a > 0, sa / np.where(a > 0, a, 1), 0)[:, None]
        out = self.with_colour(top, top[:, :3] * w + (1 - w) * below[:, :3])
        out[:, 3] = a
        return out

    def scale_alpha(self, top, v):
        out = top.copy()
        out[:, 3] *= v / 255
        return out

    def mix(self, below, top, v):
        f = v / 255
        return self.with_colour(top, f * top[:, :3] + (1 - f) * below[:, :3])

    def fill_alpha(self, top, v):
        out = top.copy()
        out[:, 3] = v / 255
        return out

    def fill(self, n, colour):
        return np.tile(np.array(colour, dtype=np.float64) / 255, (n, 1))

    def to_bytes(self, px):
        return np.rint(np.clip(np.nan_to_num(px, nan=0.0), 0, 1) * 255).astype(np.int64)


def merge_model(ops, layers, merge_type, columns, rows):
    """The merge of a list of plain layers, index 0 the topmost. A layer: (pixels, mode, opacity, transparent)."""
    count = len(layers)
    b = next((i for i, (_, mode, opacity, transparent) in enumerate(layers)
              if mode == NORMAL and opacity == 100 and not transparent), -1)
    transparency = False
    if b < 0:
        b = count - 1  # the last visible layer: every layer is visible and none is a mask
        transparency = True
        if b >= 0:
            _, _, opacity, transparent = layers[b]
            if not transparent and (b != count - 1 or opacity == 100):
                transparency = False
    last_main = b == count - 1
    started, a = False, None
    for i in range(b, -1, -1):
        pixels, mode, opacity, transparent = layers[i]
        v = opacity * 255 // 100
        line = pixels.copy()
        if started and not transparency:
            a = ops.fill_alpha(a, 255)
        has_alpha = False
        if transparency:
            if started and mode != NORMAL:
                kept = line.copy()
                line = ops.apply_mode(a, line, mode)
                line = ops.blend_over_by(kept, line, a)
            above = i < b or last_main
            if transparent:
                if v < 255 and above:
                    line = ops.scale_alpha(line, v)
                has_alpha = True
            else:
                line = ops.fill_alpha(line, v if above else 255)
                has_alpha = v < 255 and above
        elif started:
            line = ops.apply_mode(a, line, mode)
            if v < 255:
                line = ops.mix(a, line, v)
            has_alpha = transparent
        elif merge_type == 0:
            line = ops.fill_alpha(line, 255)
        if started and has_alpha:
            line = ops.composite(a, line) if transparency else ops.blend_over(a, line)
        started, a = True, line
    if not started:
        a = ops.fill(len(columns), (0, 0, 0, 0))
    if transparency and merge_type == 2:
        a = ops.blend_over(ops.checker(columns, rows), a)
    elif transparency and merge_type == 1:
        a = ops.blend_over(ops.fill(len(columns), (255, 255, 255, 255)), a)
    elif not transparency and merge_type == 0:
        a = ops.fill_alpha(a, 255)
    return ops.to_bytes(a)


# ---- test images: every pair of a set of colours, white, black and greys among them

COLOURS = [
    (255, 255, 255), (0, 0, 0), (128, 128, 128), (127, 127, 127), (1, 1, 1), (254, 254, 254),
    (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255), (0, 255, 255),
    (200, 30, 30), (30, 200, 30), (40, 60, 220), (250, 128, 5), (90, 200, 180), (10, 20, 30),
    (128, 64, 200), (255, 128, 128), (133, 17, 254), (64, 64, 1), (5, 250, 128), (180, 180, 40),
]
ALPHAS = [0, 1, 77, 128, 200, 254, 255]
SIDE = len(COLOURS)


def pair_images():
    """Below: colour i on row i; top: colour j in column j. Alphas vary over the pixels."""
    n = SIDE * SIDE
    rows, columns = np.divmod(np.arange(n), SIDE)
    below = np.zeros((n, 4), dtype=np.int64)
    top = np.zeros((n, 4), dtype=np.int64)
    below[:, :3] = np.array(COLOURS)[rows]
    top[:, :3] = np.array(COLOURS)[columns]
    below[:, 3] = np.array(ALPHAS)[(rows + 2 * columns) % len(ALPHAS)]
    top[:, 3] = np.array(ALPHAS)[(3 * rows + columns) % len(ALPHAS)]
    return below, top, columns, rows


class MergeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        below, top, cls.columns, cls.rows = pair_images()
        cls.pixels = {}
        for name, px in (("below", below), ("top", top)):
            for transparent in (False, True):
                stored = px.copy()
                if not transparent:
                    stored[:, 3] = 255
                mode = "RGBA" if transparent else "RGB"
                path = os.path.join(cls.dir.name, f"{name}-{mode}.png")
                channels = 4 if transparent else 3
                Image.fromarray(stored[:, :channels].astype(np.uint8).reshape(SIDE, SIDE, channels), mode).save(path)
                cls.pixels[name, transparent] = (path, stored)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def merged(self, below, top, mode, opacity, merge_type, use_float, out="out.png"):
        out = os.path.join(self.dir.name, out)
        args = ["merge-png", below, top, str(mode), out, "--opacity", str(opacity), "--type", str(merge_type)]
        if use_float:
            args.append("--float")
        zvtest.run_driver(*args)
        with Image.open(out) as image:
            self.assertEqual(image.mode, "RGBA")
            return np.asarray(image, dtype=np.int64).reshape(-1, 4)

    def check_all(self, cases):
        """Runs the driver for every case (mode, opacity, below transparent, top transparent, type, float),
        a few at a time, and compares each result with the model."""
        def run(numbered):
            number, (mode, opacity, below_t, top_t, merge_type, use_float) = numbered
            return self.merged(self.pixels["below", below_t][0], self.pixels["top", top_t][0], mode, opacity,
                               merge_type, use_float, f"out{number}.png")

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run, enumerate(cases)))
        for case, actual in zip(cases, results):
            mode, opacity, below_t, top_t, merge_type, use_float = case
            with self.subTest(mode=MODE_NAMES[mode], opacity=opacity, below_transparent=below_t,
                              top_transparent=top_t, type=merge_type, float=use_float):
                self.compare(case, actual)

    def compare(self, case, actual):
        mode, opacity, below_transparent, top_transparent, merge_type, use_float = case
        below_px = self.pixels["below", below_transparent][1]
        top_px = self.pixels["top", top_transparent][1]
        ops = Float() if use_float else EightBit()
        scale = 255.0 if use_float else 1
        layers = [(top_px / scale if use_float else top_px, mode, opacity, top_transparent),
                  (below_px / scale if use_float else below_px, NORMAL, 100, below_transparent)]
        expected = merge_model(ops, layers, merge_type, self.columns, self.rows)
        difference = np.abs(actual - expected)
        worst = int(np.argmax(difference.max(axis=1)))
        limit = 1 if use_float else 0
        self.assertLessEqual(
            int(difference.max()), limit,
            f"pixel {worst}: below {below_px[worst].tolist()} top {top_px[worst].tolist()} "
            f"expected {expected[worst].tolist()} got {actual[worst].tolist()}")


class EveryMode(MergeCase):
    def test_every_mode_opacity_and_transparency_equals_the_model(self):
        self.check_all(zvtest.sanitized_cases(
            (mode, opacity, below_t, top_t, 0, use_float) for mode, opacity, below_t, top_t, use_float in
            itertools.product(range(20), (0, 37, 100), (False, True), (False, True), (False, True))))

    def test_backgrounds_of_the_merge_types(self):
        self.check_all(zvtest.sanitized_cases(
            (mode, 37, below_t, True, merge_type, use_float) for mode, merge_type, below_t, use_float in
            itertools.product((1, 2, 10, 16), (1, 2), (False, True), (False, True))))


class Driver(MergeCase):
    def test_names_and_numbers_choose_the_same_mode(self):
        below, _ = self.pixels["below", False]
        top, _ = self.pixels["top", True]
        self.assertTrue(np.array_equal(self.merged(below, top, "hsladd", 37, 0, False),
                                       self.merged(below, top, 16, 37, 0, False)))

    def test_images_of_different_sizes_are_refused(self):
        small = os.path.join(self.dir.name, "small.png")
        Image.new("RGB", (3, 2)).save(small)
        below, _ = self.pixels["below", False]
        result = zvtest.run_driver("merge-png", below, small, "normal", os.path.join(self.dir.name, "x.png"),
                                   check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().strip(), "images differ in size")

    def test_a_claimed_size_costs_nothing_until_its_rows_arrive(self):
        # Headers that claim 1 GiB of pixels over data for four rows: refused at the first missing row,
        # with little more memory than a one-pixel merge takes (a sanitizer build starts large).
        def craft(name, width, height):
            def chunk(kind, payload):
                return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
            rows = b"".join(b"\0" + bytes(3 * width) for _ in range(min(height, 4)))
            path = os.path.join(self.dir.name, name)
            with open(path, "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                        chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
            return path

        def run_measured(image):
            with tempfile.TemporaryFile() as err:
                proc = subprocess.Popen([zvtest.DRIVER, "merge-png", image, image, "normal",
                                         os.path.join(self.dir.name, "x.png")], stdout=subprocess.DEVNULL, stderr=err)
                _, status, usage = os.wait4(proc.pid, 0)
                err.seek(0)
                return os.waitstatus_to_exitcode(status), err.read(), usage.ru_maxrss

        _, _, baseline = run_measured(craft("one.png", 1, 1))
        status, err, peak = run_measured(craft("claimed.png", 1 << 14, 1 << 14))
        self.assertEqual(status, 1)
        self.assertIn(b"Invalid PNG file", err)
        self.assertLess(peak - baseline, 16 * 1024, "peak resident memory in KiB above a one-pixel merge")

    def test_an_unknown_mode_is_a_usage_error(self):
        below, _ = self.pixels["below", False]
        for mode in ("20", "-1", "dissolve", ""):
            with self.subTest(mode=mode):
                result = zvtest.run_driver("merge-png", below, below, mode, os.path.join(self.dir.name, "x.png"),
                                           check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"usage", result.stderr)


if __name__ == "__main__":
    zvtest.main()
