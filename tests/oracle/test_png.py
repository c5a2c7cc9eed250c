"""PNG files against independent tools: PIL and ImageMagick write, pngcheck checks, PIL decodes."""
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
from PIL import Image  # noqa: E402

CONVERT = "/usr/bin/convert"  # Debian's ImageMagick, not whatever else PATH may offer


def random_pixels(width, height, channels, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(width * height * channels))


def smooth_pixels(width, height, channels):
    """Gradients with some texture: a realistic image for filters to work on."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            px = [(x * 7 + y * 3) % 256, (x * x + y) % 256, (255 - y * 5) % 256, (x * 11 + 40) % 256]
            out += bytes(px[:channels])
    return bytes(out)


def chunks(data):
    """(type, payload) of every chunk of a PNG."""
    result, at = [], 8
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        result.append((kind.decode("latin-1"), data[at + 8:at + 8 + size]))
        at += 12 + size
    return result


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


class PngCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write_raw(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def pngcheck(self, path):
        result = subprocess.run(["pngcheck", "-v", "-t", path], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
        self.assertNotIn(b"ERROR", result.stdout)
        self.assertNotIn(b"WARNING", result.stdout.upper())
        return result.stdout.decode("latin-1")

    def read_with_driver(self, path):
        out = self.path("read.rgba")
        result = zvtest.run_driver("png-read", path, out)
        width, height, alpha = map(int, result.stdout.split())
        with open(out, "rb") as f:
            return width, height, alpha, f.read()


class WrittenPngs(PngCase):
    def test_written_images_pass_pngcheck_and_decode_identically_in_pil(self):
        for width, height, alpha in [(1, 1, False), (1, 1, True), (7, 5, False), (33, 17, True), (200, 3, False)]:
            with self.subTest(size=(width, height), alpha=alpha):
                channels = 4 if alpha else 3
                pixels = random_pixels(width, height, channels, width * 1000 + height)
                raw = self.write_raw("in.raw", pixels)
                out = self.path("out.png")
                zvtest.run_driver("png-write", raw, width, height, out, *(["alpha"] if alpha else []))
                self.pngcheck(out)
                with Image.open(out) as image:
                    self.assertEqual(image.size, (width, height))
                    self.assertEqual(image.mode, "RGBA" if alpha else "RGB")
                    self.assertEqual(image.tobytes(), pixels)

    def test_small_chunk_limit_splits_image_data_and_stays_valid(self):
        width, height = 64, 48
        pixels = random_pixels(width, height, 3, 7)
        raw = self.write_raw("in.raw", pixels)
        out = self.path("split.png")
        zvtest.run_driver("png-write", raw, width, height, out, env={"ZVDRIVER_PNG_CHUNK_LIMIT": "1024"})
        self.pngcheck(out)
        with open(out, "rb") as f:
            data = f.read()
        idats = [payload for kind, payload in chunks(data) if kind == "IDAT"]
        self.assertGreater(len(idats), 5)
        self.assertTrue(all(len(p) == 1024 for p in idats[:-1]))
        with Image.open(out) as image:
            self.assertEqual(image.tobytes(), pixels)
        self.assertEqual(self.read_with_driver(out)[3],
                         b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3)))

    def test_comment_gets_line_feeds_and_latin1(self):
        raw = self.write_raw("in.raw", b"\x01\x02\x03")
        cases = [
            (b"a\r\nb\rc", b"a\nb\nc"),
            ("caf\u00e9 \u20ac".encode(), b"caf\xe9 ?"),
            (b"caf\xe9", b"caf\xe9"),
        ]
        for given, stored in cases:
            with self.subTest(comment=given):
                out = self.path("text.png")
                env = dict(os.environ)
                env["ZVDRIVER_PNG_COMMENT"] = os.fsdecode(given)
                zvtest.run_driver("png-write", raw, 1, 1, out, env=env)
                self.pngcheck(out)
                with open(out, "rb") as f:
                    texts = [p for kind, p in chunks(f.read()) if kind == "tEXt"]
                self.assertEqual([t.split(b"\0")[0] for t in texts],
                                 [b"Title", b"Author", b"Creation Time", b"Software", b"Comment"])
                self.assertEqual(texts[4], b"Comment\0" + stored)


class ReadPngs(PngCase):
    def expect_pixels(self, path, width, height, rgba, tolerance=0):
        got_w, got_h, _, data = self.read_with_driver(path)
        self.assertEqual((got_w, got_h), (width, height))
        self.assertEqual(len(data), len(rgba))
        worst = max((abs(a - b) for a, b in zip(data, rgba)), default=0)
        self.assertLessEqual(worst, tolerance)

    def test_pngs_written_by_pil_read_exactly(self):
        for mode, channels in [("RGB", 3), ("RGBA", 4)]:
            for width, height in [(1, 1), (5, 9), (130, 31)]:
                with self.subTest(mode=mode, size=(width, height)):
                    pixels = smooth_pixels(width, height, channels)
                    image = Image.frombytes(mode, (width, height), pixels)
                    path = self.path("pil.png")
                    image.save(path, optimize=True)
                    _, _, alpha, _ = self.read_with_driver(path)
                    self.assertEqual(alpha, 1 if mode == "RGBA" else 0)
                    self.expect_pixels(path, width, height, image.convert("RGBA").tobytes())

    def test_pngs_written_by_imagemagick_read_alike(self):
        width, height = 41, 23
        # The quality's last digit changes ImageMagick's choice of row filters.
        used = set()
        for fmt, channels in [("PNG24", 3), ("PNG32", 4)]:
            for quality in range(90, 96):
                with self.subTest(format=fmt, quality=quality):
                    pixels = smooth_pixels(width, height, channels)
                    raw = self.write_raw("in.raw", pixels)
                    path = self.path("im.png")
                    source = ("rgb:" if channels == 3 else "rgba:") + raw
                    subprocess.run([CONVERT, "-size", f"{width}x{height}", "-depth", "8", source,
                                    "-quality", str(quality), f"{fmt}:{path}"], check=True)
                    with open(path, "rb") as f:
                        found = chunks(f.read())
                    header = dict(found)["IHDR"]
                    self.assertEqual(header[8:10], bytes([8, 2 if channels == 3 else 6]))
                    data = zlib.decompress(b"".join(p for kind, p in found if kind == "IDAT"))
                    used |= {data[y * (width * channels + 1)] for y in range(height)}
                    with Image.open(path) as image:
                        expected = image.convert("RGBA").tobytes()
                    # ImageMagick stores gAMA 45455, which reads as an exponent of 1 / 1.00001.
                    self.expect_pixels(path, width, height, expected, tolerance=1)
        self.assertGreaterEqual(len(used - {0}), 2, f"filters used: {used}")

    def test_other_kinds_are_refused_cleanly(self):
        width, height = 9, 6
        pixels = smooth_pixels(width, height, 4)
        raw = self.write_raw("in.raw", pixels)
        rgba = Image.frombytes("RGBA", (width, height), pixels)

        def pil(mode):
            return lambda path: rgba.convert(mode).save(path)

        def magick(fmt, *options):
            return lambda path: subprocess.run([CONVERT, "-size", f"{width}x{height}", "-depth", "8", "rgba:" + raw,
                                                *options, f"{fmt}:{path}"], check=True)

        cases = [
            ("grey", pil("L"), 0, 8),
            ("grey with alpha", pil("LA"), 4, 8),
            ("palette", pil("P"), 3, 8),
            ("16-bit RGB", magick("PNG48", "-alpha", "off"), 2, 16),
            ("16-bit RGBA", magick("PNG64"), 6, 16),
            ("interlaced RGB", magick("PNG24", "-alpha", "off", "-interlace", "PNG"), 2, 8),
            ("interlaced RGBA", magick("PNG32", "-interlace", "PNG"), 6, 8),
        ]
        for name, make, colour_type, depth in cases:
            with self.subTest(kind=name):
                path = self.path("kind.png")
                make(path)
                with open(path, "rb") as f:
                    header = dict(chunks(f.read()))["IHDR"]
                self.assertEqual((header[9], header[8]), (colour_type, depth), "the tool wrote another kind")
                if name.startswith("interlaced"):
                    self.assertEqual(header[12], 1)
                result = zvtest.run_driver("png-read", path, self.path("out.rgba"), check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"Invalid PNG file", result.stderr)

    def test_interlaced_pil_png_is_refused(self):
        # PIL writes no interlaced files; a non-interlaced file with the interlace byte set is refused too.
        data = self.craft(4, 4, interlace=1)
        result = zvtest.run_driver("png-read", self.write_raw("i.png", data), self.path("o"), check=False)
        self.assertEqual(result.returncode, 1)

    def run_measured(self, *args):
        """zvdriver's exit status, standard error and peak resident memory (KiB)."""
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen([zvtest.DRIVER, *args], stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            err.seek(0)
            return os.waitstatus_to_exitcode(status), err.read(), usage.ru_maxrss

    def test_a_claimed_width_costs_nothing_until_its_data_arrives(self):
        # A file of some 60 bytes whose header claims RGB rows of 768 MiB: refused with little more memory
        # than a one-pixel image takes (a sanitizer build starts large).
        _, _, baseline = self.run_measured("png-read", self.write_raw("one.png", self.craft(1, 1)), self.path("one"))
        path = self.write_raw("wide.png", self.craft(0x0FFFFFFF, 1, rows=bytes(10)))
        status, err, peak = self.run_measured("png-read", path, self.path("out.rgba"))
        self.assertEqual(status, 1)
        self.assertIn(b"Invalid PNG file", err)
        self.assertLess(peak - baseline, 16 * 1024, "peak resident memory in KiB above a one-pixel image")
        self.assertFalse(os.path.exists(self.path("out.rgba")), "a failed read leaves no output")

    def test_filter_types_past_paeth_are_broken_files_as_pil_finds(self):
        width, height = 6, 3
        rows = bytearray(b"".join(b"\0" + smooth_pixels(width, 1, 3) for _ in range(height)))
        for filter_type in (0, 1, 2, 3, 4, 5, 6, 127, 255):
            with self.subTest(filter=filter_type):
                rows[(width * 3 + 1) * 1] = filter_type  # the second row's filter byte
                path = self.write_raw("filter.png", self.craft(width, height, rows=bytes(rows)))
                try:
                    Image.open(path).load()
                    pil_reads = True
                except (OSError, SyntaxError, ValueError):
                    pil_reads = False
                result = zvtest.run_driver("png-read", path, self.path("out.rgba"), check=False)
                self.assertEqual(result.returncode == 0, pil_reads, result.stderr)
                if not pil_reads:
                    self.assertIn(b"Invalid PNG file", result.stderr)

    def test_reading_into_its_own_file_replaces_it_with_the_samples(self):
        width, height = 7, 5
        pixels = smooth_pixels(width, height, 4)
        path = self.path("same.png")
        Image.frombytes("RGBA", (width, height), pixels).save(path)
        result = zvtest.run_driver("png-read", path, path)
        self.assertEqual(result.stdout.split(), [b"7", b"5", b"1"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), pixels)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["same.png"], "no temporary file is left")

    @staticmethod
    def craft(width, height, interlace=0, rows=None):
        if rows is None:
            # Image data for at most a few small rows, whatever the header claims.
            rows = b"".join(b"\0" + bytes(3 * min(width, 16)) for _ in range(min(height, 4)))
        header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, interlace)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                chunk(b"IEND", b""))

    def test_hostile_headers_fail_without_crash_or_huge_allocation(self):
        cases = [(0, 1), (1, 0), (1 << 30, 1), (1 << 31, 1), (0xFFFFFFFF, 0xFFFFFFFF), (1 << 28, 1 << 28)]
        for width, height in cases:
            with self.subTest(size=(width, height)):
                path = self.write_raw("hostile.png", self.craft(width, height))
                result = zvtest.run_driver("png-read", path, self.path("out.rgba"), check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"Invalid PNG file", result.stderr)
        # A tall image whose data runs out: refused at the row that needs it, quickly.
        path = self.write_raw("tall.png", self.craft(1, 0x7FFFFFFF))
        result = zvtest.run_driver("png-read", path, self.path("out.rgba"), check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Invalid PNG file", result.stderr)


if __name__ == "__main__":
    zvtest.main()
