"""The Image class's importers against PIL, and its bicubic reading against a model of its own in numpy."""
import math
import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

f32 = np.float32
TRANSPARENT = f32(0.005)


def model_channel(p0, p1, p2, p3, t):
    """The bezier from p1 to p2 whose control points keep it within them, in single precision."""
    b, c = p1, p2
    if (p0 < p1 < p2) or (p0 > p1 > p2):
        d1, d2 = f32(p1 - p0), f32(p2 - p1)
        b = f32(p1 + f32(f32(d1 * d2) / f32(d1 + d2)))
    if (p1 < p2 < p3) or (p1 > p2 > p3):
        e1, e2 = f32(p2 - p1), f32(p3 - p2)
        c = f32(p2 - f32(f32(e1 * e2) / f32(e1 + e2)))
    three, six = f32(3), f32(6)
    t2 = f32(t * t)
    t3 = f32(t2 * t)
    k1 = f32(f32(three * b) - f32(three * p1))
    k2 = f32(f32(f32(three * p1) - f32(six * b)) + f32(three * c))
    k3 = f32(f32(f32(f32(three * b) - p1) - f32(three * c)) + p2)
    return f32(f32(f32(p1 + f32(t * k1)) + f32(t2 * k2)) + f32(t3 * k3))


def model_cubic(c0, c1, c2, c3, t):
    out = []
    for k in range(3):
        p0, p1, p2, p3 = c0[k], c1[k], c2[k], c3[k]
        if c1[3] < TRANSPARENT:
            p1 = p2
        if c2[3] < TRANSPARENT:
            p2 = p1
        if c0[3] < TRANSPARENT:
            p0 = p1
        if c3[3] < TRANSPARENT:
            p3 = p2
        out.append(model_channel(p0, p1, p2, p3, t))
    out.append(model_channel(c0[3], c1[3], c2[3], c3[3], t))
    return out


def model_color(pixels, width, height, re, im):
    """pixels: rows top-down of (r, g, b, a) bytes."""
    zero = [f32(0)] * 4

    def pixel(x, y):
        if x < 0 or y < 0 or x >= width or y >= height:
            return zero
        return [f32(f32(v) / f32(255)) for v in pixels[y * width + x]]

    x = width * 0.5 * (re + 1)
    y = height * 0.5 * (1 - im)
    if not (-1 < x < width + 1 and -1 < y < height + 1):
        return zero
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = f32(x - ix), f32(y - iy)
    rows = [model_cubic(*[pixel(ix - 1 + k, row) for k in range(4)], fx) for row in range(iy - 1, iy + 3)]
    return model_cubic(*rows, fy)


class ImageFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def load(self, path):
        out = self.path("loaded.rgba")
        width, height = map(int, zvtest.run_driver("image-load", path, out).stdout.split())
        with open(out, "rb") as f:
            return width, height, f.read()

    def test_png_and_bmp_written_by_pil_load_as_pil_decodes_them(self):
        rng = random.Random(25)
        for mode, width, height in [("RGB", 5, 3), ("RGB", 1, 1), ("RGB", 7, 4), ("RGBA", 6, 5)]:
            with self.subTest(mode=mode, size=(width, height)):
                picture = Image.frombytes(mode, (width, height),
                                          bytes(rng.randrange(256) for _ in range(width * height * len(mode))))
                picture.save(self.path("p.png"))
                picture.save(self.path("p.bmp"))
                expected = picture.convert("RGBA").tobytes()
                self.assertEqual(self.load(self.path("p.png")), (width, height, expected))
                self.assertEqual(self.load(self.path("p.bmp")), (width, height, expected))

    def test_files_that_do_not_load_give_the_messages_of_the_class(self):
        Image.new("RGB", (2, 2)).save(self.path("sixteen.bmp"))
        with open(self.path("sixteen.bmp"), "r+b") as f:
            f.seek(28)
            f.write((16).to_bytes(2, "little"))
        with open(self.path("text.bmp"), "wb") as f:
            f.write(b"no picture here")
        Image.new("P", (2, 2)).save(self.path("palette.png"))
        cases = [("sixteen.bmp", "Only uncompressed 24-bit or 32-bit BMP files are supported"),
                 ("text.bmp", "Could not open image '%s'" % self.path("text.bmp")),
                 ("palette.png", "Could not open image '%s'" % self.path("palette.png"))]
        for name, message in cases:
            with self.subTest(name=name):
                result = zvtest.run_driver("image-load", self.path(name), self.path("out"), check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode().strip(), message)

    def test_bicubic_colours_equal_the_model(self):
        rng = random.Random(121)
        width, height = 5, 4
        pixels = [tuple(rng.randrange(256) for _ in range(3)) + (rng.choice([0, 255, rng.randrange(256)]),)
                  for _ in range(width * height)]
        Image.frombytes("RGBA", (width, height), bytes(v for p in pixels for v in p)).save(self.path("m.png"))
        points = [(-1.0, 1.0), (1.0, -1.0), (0.0, 0.0), (1.0, 1.0), (-1.3, 1.2), (1.39, -1.49), (2.0, 0.0)]
        points += [(rng.uniform(-1.5, 1.5), rng.uniform(-1.6, 1.6)) for _ in range(300)]
        text = "".join("%r %r\n" % point for point in points).encode()
        lines = zvtest.run_driver("image-color", self.path("m.png"), input_bytes=text).stdout.decode().splitlines()
        self.assertEqual(len(lines), len(points))
        for (re, im), line in zip(points, lines):
            got = [f32(float(v)) for v in line.split()]
            expected = model_color(pixels, width, height, re, im)
            self.assertEqual(got, expected, "at %r %r" % (re, im))


if __name__ == "__main__":
    zvtest.main()
