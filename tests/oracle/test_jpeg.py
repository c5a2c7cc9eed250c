"""JPEG files against PIL: what we write PIL decodes closely, what PIL writes we decode closely."""
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
from PIL import Image  # noqa: E402


def smooth_rgb(width, height):
    return bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 3 + 20) % 256, (y * 4 + 30) % 256, (200 - x - y) % 256))


def differences(a, b):
    diffs = [abs(x - y) for x, y in zip(a, b)]
    return max(diffs), sum(diffs) / len(diffs)


class JpegFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def read_with_driver(self, path):
        out = self.path("out.rgb")
        result = zvtest.run_driver("jpeg-read", path, out)
        width, height = map(int, result.stdout.split())
        with open(out, "rb") as f:
            return width, height, f.read()

    def test_written_jpegs_decode_in_pil_within_the_usual_error(self):
        for width, height, quality in [(1, 1, 90), (37, 21, 95), (64, 48, 75), (16, 16, 100)]:
            with self.subTest(size=(width, height), quality=quality):
                pixels = smooth_rgb(width, height)
                raw = self.path("in.rgb")
                with open(raw, "wb") as f:
                    f.write(pixels)
                out = self.path("out.jpg")
                zvtest.run_driver("jpeg-write", raw, width, height, quality, out)
                with Image.open(out) as image:
                    self.assertEqual(image.format, "JPEG")
                    self.assertEqual(image.size, (width, height))
                    self.assertNotIn("progressive", image.info)
                    decoded = image.convert("RGB").tobytes()
                worst, mean = differences(decoded, pixels)
                self.assertLess(mean, 3.0 if quality >= 90 else 5.0)
                self.assertLess(worst, 40)
                # Our reader gives what PIL gives for the same file.
                self.assertEqual(self.read_with_driver(out)[2], decoded)

    def test_jpegs_written_by_pil_read_like_pil(self):
        width, height = 45, 30
        image = Image.frombytes("RGB", (width, height), smooth_rgb(width, height))
        variants = [
            ("baseline 4:2:0", "RGB", {"quality": 85}),
            ("4:4:4", "RGB", {"quality": 90, "subsampling": 0}),
            ("progressive", "RGB", {"quality": 80, "progressive": True}),
            ("optimized", "RGB", {"quality": 70, "optimize": True}),
            ("greyscale", "L", {"quality": 90}),
        ]
        for name, mode, options in variants:
            with self.subTest(variant=name):
                path = self.path("pil.jpg")
                image.convert(mode).save(path, "JPEG", **options)
                with Image.open(path) as written:
                    expected = written.convert("RGB").tobytes()
                got_w, got_h, data = self.read_with_driver(path)
                self.assertEqual((got_w, got_h), (width, height))
                worst, mean = differences(data, expected)
                self.assertLessEqual(worst, 2)
                self.assertLess(mean, 0.5)

    def test_broken_files_fail_with_jpeg_error(self):
        good = io.BytesIO()
        Image.frombytes("RGB", (40, 40), smooth_rgb(40, 40)).save(good, "JPEG", quality=90)
        data = good.getvalue()
        cases = [("empty", b""), ("text", b"not a picture at all"), ("cut header", data[:60]),
                 ("cut data", data[: len(data) // 2]),
                 ("huge size", data[:2] + b"\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03" + data[12:])]
        for name, content in cases:
            with self.subTest(case=name):
                path = self.path("broken.jpg")
                with open(path, "wb") as f:
                    f.write(content)
                result = zvtest.run_driver("jpeg-read", path, self.path("out.rgb"), check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"JPEG Error", result.stderr)


if __name__ == "__main__":
    zvtest.main()
