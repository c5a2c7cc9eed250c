"""zvdriver render-data-dump, render-band-write/-read, render-dither and render-blur: the render data files.

Job headers, directory files and backups are built here with struct from the documented layouts and
read back by the driver; damaged ones give the reader's error text, no crash and no allocation beyond
a 2 GiB address space. Band entries written by the driver are taken apart with struct and zlib. The
ordered dither and the motion blur are compared with numpy models of their formulas.
"""
import math
import os
import resource
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

DITHER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]])


def export_settings(configuration=b"", config_length=None):
    length = len(configuration) if config_length is None else config_length
    # version, compressor, file number offset, key frames, quality, save layers, transparency, config
    return struct.pack("<5i2Bi", 1, 0, 0, 15, 90, 0, 1, length) + configuration


def job_header(name=b"Job", output=b"/tmp/out.png", text=b"Entry {\n}\n", source=b"a.zpr", lengths=None,
               version=5, width=40, height=30, rows=10, bands=3, frames=(1, 1), export=None):
    fields = struct.pack("<4s8ii d 2i d 5i d 2i 2i d 6i".replace(" ", ""),
                         b"ZVRJ", version, 0, width, height, rows, bands, frames[0], frames[1], 0, 0.0,
                         0, 0, 0.0, len(name), len(output), 2, height, 0, 0.0, 0, len(text), 1, 1, 300.0,
                         len(source), width, 0, 0, width, height)
    assert len(fields) == 140, len(fields)
    data = bytearray(fields)
    if lengths:
        for offset, value in lengths.items():
            struct.pack_into("<i", data, offset, value)
    return bytes(data) + name + output + text + source + (export if export is not None else export_settings())


def directory(magic, version, entries, count=None):
    """A directory file whose entries (bytes or None) follow the offset table in order."""
    n = len(entries) if count is None else count
    offsets, body = [], b""
    start = 12 + 8 * len(entries)
    for entry in entries:
        if entry is None:
            offsets.append(0)
        else:
            offsets.append(start + len(body))
            body += entry
    return struct.pack("<4s2i", magic, version, n) + struct.pack(f"<{len(offsets)}q", *offsets) + body


def band_entry(kind, elapsed=1.5, item=0, body=b"state", size=None):
    length = 20 + len(body)
    return struct.pack("<3id", length if size is None else size, item, kind, elapsed) + body


def backup(records, version=2, count=None):
    data = struct.pack("<4s2i", b"ZVBJ", version, len(records) if count is None else count)
    for index, payload, *size in records:
        data += struct.pack("<iq", index, size[0] if size else len(payload)) + payload
    return data


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def dump(path):
    result = subprocess.run([zvtest.DRIVER, "render-data-dump", path], capture_output=True,
                            preexec_fn=None if zvtest.sanitized_driver() else limit_memory, timeout=60)
    if result.returncode < 0:
        raise AssertionError(f"render-data-dump died with signal {-result.returncode}")
    return result


def dither_model(values, top=0):
    """values: H x W x 4 floats (R, G, B, A); returns H x W x 4 bytes B, G, R, A."""
    h, w, _ = values.shape
    v = np.nan_to_num(values.astype(np.float64), nan=0.0)
    k = np.clip(np.rint(v * 4080.0), 0, 4080).astype(np.int64)
    xs = np.arange(w)[None, :] % 4
    ys = (np.arange(h)[:, None] + top) % 4
    m = DITHER[xs, ys][:, :, None]
    out = k // 16 + ((k % 16) > m)
    return out[:, :, [2, 1, 0, 3]].astype(np.uint8)


def blur_model(img, amount, corners, straight):
    """The motion blur of the formulas, in float64; img is H x W x 4 (R, G, B, A)."""
    h, w, _ = img.shape
    max_distance = min(w, h) * 0.25
    out = np.zeros_like(img, dtype=np.float64)

    def accumulate(acc, color, weight):
        if straight:
            acc[:4] += weight * color
        else:
            acc[:3] += weight * color[3] * color[:3]
            acc[3] += weight * color[3]
        acc[4] += weight

    def result(acc):
        c = acc[:4].copy()
        if straight:
            return c / acc[4] if acc[4] > 0 else c
        if acc[3] > 0:
            c[:3] /= acc[3]
        if acc[4] > 0:
            c[3] = acc[3] / acc[4]
        return c

    def sample(sx, sy):
        if not (0 <= sx <= w - 1 and 0 <= sy <= h - 1):
            return None
        ix, iy = int(sx), int(sy)
        fx, fy = sx - ix, sy - iy
        ix1, iy1 = min(ix + 1, w - 1), min(iy + 1, h - 1)
        acc = np.zeros(5)
        accumulate(acc, img[iy, ix], (1 - fy) * (1 - fx))
        accumulate(acc, img[iy, ix1], (1 - fy) * fx)
        accumulate(acc, img[iy1, ix], fy * (1 - fx))
        accumulate(acc, img[iy1, ix1], fy * fx)
        return result(acc)

    c = [np.array(p, dtype=np.float64) for p in corners]
    for y in range(h):
        v = y / h
        for x in range(w):
            u = x / w
            m = amount * ((1 - v) * ((1 - u) * c[0] + u * c[1]) + v * ((1 - u) * c[3] + u * c[2]))
            length = math.hypot(m[0], m[1])
            sigma = length / 2
            n = round(min(max_distance, 3 * sigma))  # Python rounds halves to even
            acc = np.zeros(5)
            accumulate(acc, img[y, x], 1.0)
            for i in range(1, n + 1):
                weight = math.exp(-i * i / (2 * sigma * sigma))
                for sign in (1, -1):
                    s = sample(x + sign * i * m[0] / length, y + sign * i * m[1] / length)
                    if s is not None:
                        accumulate(acc, s, weight)
            out[y, x] = result(acc)
    return out


class RenderDataTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_dump_job_header(self):
        path = self.write("0001-FFFFF.zdr", job_header(frames=(2, 5)))
        lines = zvtest.run_driver("render-data-dump", path).stdout.decode().splitlines()
        self.assertIn("header rendered 40 30", lines)
        self.assertIn("header bands 3", lines)
        self.assertIn("header frames 2 5", lines)
        self.assertIn("header name Job", lines)
        self.assertIn("header output /tmp/out.png", lines)
        self.assertIn("header text-length 10", lines)
        self.assertIn("header export 90 0 1", lines)

    def test_dump_directory_and_backup(self):
        band = directory(b"ZVRB", 2, [band_entry(2, 3.25), band_entry(1, 4.5, item=2), None])
        path = self.write("0001-00000.zdr", band)
        lines = zvtest.run_driver("render-data-dump", path).stdout.decode().splitlines()
        self.assertEqual(lines[0], "directory ZVRB 2 3")
        self.assertIn("entry 0 36", lines)
        self.assertIn("entry 2 0", lines)
        self.assertIn("band 0 25 0 2 3.25", lines)
        self.assertIn("band 1 25 2 1 4.5", lines)
        post = directory(b"ZVRP", 2, [struct.pack("<id", 12 + 3, 7.0) + b"abc"])
        lines = zvtest.run_driver("render-data-dump", self.write("0001-C0002.zdr", post)).stdout.decode()
        self.assertIn("post 0 15 7", lines)
        path = self.write("b.zrj", backup([(0xFFFFF, b"head"), (0, b""), (0x40000, b"xy")]))
        lines = zvtest.run_driver("render-data-dump", path).stdout.decode().splitlines()
        self.assertEqual(lines, ["backup 2 3", "record FFFFF 4", "record 00000 0", "record 40000 2"])

    def test_corruptions_give_the_error_text(self):
        cases = [
            ("header version 4", job_header(version=4), "Invalid job header file"),
            ("name length -1", job_header(lengths={64: -1}), "Invalid job header file"),
            ("name length 2^31-1", job_header(lengths={64: 2**31 - 1}), "Invalid job header file"),
            ("text length 2^31-1", job_header(lengths={96: 2**31 - 1}), "Invalid job header file"),
            ("source length -1", job_header(lengths={116: -1}), "Invalid job header file"),
            ("configuration length 2^31-1", job_header(export=export_settings(b"", 2**31 - 1)),
             "Invalid job header file"),
            ("band count -5", job_header(bands=-5), "Invalid job header file"),
            ("header cut short", job_header()[:100], "Invalid job header file"),
            ("entry count beyond the file", directory(b"ZVRB", 2, [band_entry(2)], count=2**31 - 1),
             "Invalid directory header"),
            ("entry count -1", directory(b"ZVRB", 2, [band_entry(2)], count=-1), "Invalid directory header"),
            ("offset past the end",
             struct.pack("<4s2iq", b"ZVRB", 2, 1, 1 << 40) + band_entry(2), "Invalid directory header"),
            ("entry size beyond the file", directory(b"ZVRB", 2, [band_entry(2, size=2**31 - 1)]),
             "No data found in directory"),
            ("directory cut short", b"ZVRB\x02\x00", "Invalid directory header"),
            ("record size 2^62", backup([(0xFFFFF, b"abc", 1 << 62)]), "Could not read backup job"),
            ("record size -1", backup([(0xFFFFF, b"abc", -1)]), "Could not read backup job"),
            ("backup count 0", backup([], count=0), "Could not read backup job"),
            ("backup version 1", backup([(0, b"")], version=1), "Could not read backup job"),
            ("backup count beyond records", backup([(0, b"")], count=2**31 - 1), "Could not read backup job"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.write("0001-00000.zdr" if data[:4] == b"ZVRB" else "x.zdr", data)
                result = dump(path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr.decode())

    def test_band_entries_round_trip_through_zlib(self):
        rng = np.random.default_rng(5)
        w, h, top = 13, 6, 21
        pixels = rng.random((h, w, 4), dtype=np.float32)
        pixels[0, 0, 0] = np.nan
        pixels[1, 1, 1] = 1.7
        pixels[2, 2, 2] = -0.3
        raw = self.write("in.f32", pixels.tobytes())
        band = os.path.join(self.dir, "0002-00001.zdr")
        # Frame 1 first, then frame 0: the second entry is appended behind the first.
        zvtest.run_driver("render-band-write", band, w, h, top, 2, 3, 1, raw)
        zvtest.run_driver("render-band-write", band, w, h, top, 2, 3, 0, raw)
        with open(band, "rb") as f:
            data = f.read()
        magic, version, count = struct.unpack_from("<4s2i", data)
        self.assertEqual((magic, version, count), (b"ZVRB", 3, 3))
        offsets = struct.unpack_from("<3q", data, 12)
        # The settings digest follows the offsets.
        self.assertEqual(offsets[1], 36 + 16)
        self.assertGreater(offsets[0], offsets[1])
        self.assertEqual(offsets[2], 0)
        expected = dither_model(pixels, top)
        for offset in offsets[:2]:
            size, item, kind, elapsed = struct.unpack_from("<3id", data, offset)
            self.assertEqual((item, kind, elapsed), (0, 2, 0.5))
            table = struct.unpack_from("<3I", data, offset + 20)
            self.assertEqual(table[0], 12)
            for q in range(3):
                start = offset + 20 + table[q]
                stream = zlib.decompressobj()
                inflated = stream.decompress(data[start:offset + size])
                self.assertTrue(stream.eof)
                end = offset + size - len(stream.unused_data)
                if q < 2:
                    self.assertEqual(end, offset + 20 + table[q + 1])
                else:
                    self.assertEqual(end, offset + size)
                np.testing.assert_array_equal(np.frombuffer(inflated, np.uint8).reshape(h, w, 4), expected)
        out = os.path.join(self.dir, "out.bin")
        zvtest.run_driver("render-band-read", band, 3, 0, 1, w, h, 4, out)
        with open(out, "rb") as f:
            np.testing.assert_array_equal(np.frombuffer(f.read(), np.uint8).reshape(h, w, 4), expected)
        result = zvtest.run_driver("render-band-read", band, 3, 2, -1, w, h, 4, out, check=False)
        self.assertIn("No data found in directory", result.stderr.decode())
        # A damaged stream is the reader's error.
        damaged = bytearray(data)
        damaged[offsets[1] + 20 + 12 + 4] ^= 0xFF
        with open(band, "wb") as f:
            f.write(damaged)
        result = zvtest.run_driver("render-band-read", band, 3, 1, -1, w, h, 4, out, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Invalid band entry", result.stderr.decode())

    def test_dither_equals_the_model(self):
        rng = np.random.default_rng(11)
        w, h = 9, 7
        pixels = rng.random((h, w, 4), dtype=np.float32)
        # Exact steps, their halves, the ends, out of range and NaN.
        specials = [0.0, 1.0, 1 / 4080, 0.5 / 4080, 1.5 / 4080, 15.5 / 4080, 4079.5 / 4080, 2.0, -1.0,
                    float("nan"), float("inf"), float("-inf")]
        pixels.reshape(-1)[:len(specials)] = specials
        raw = self.write("in.f32", pixels.tobytes())
        for top in (0, 3):
            with self.subTest(top=top):
                out = os.path.join(self.dir, "out.bin")
                zvtest.run_driver("render-dither", raw, w, h, out, "--top", top)
                with open(out, "rb") as f:
                    got = np.frombuffer(f.read(), np.uint8).reshape(h, w, 4)
                np.testing.assert_array_equal(got, dither_model(pixels, top))

    def run_blur(self, pixels, amount, corners, straight):
        h, w, _ = pixels.shape
        raw = self.write("in.f32", pixels.astype(np.float32).tobytes())
        out = os.path.join(self.dir, "out.f32")
        flat = [value for corner in corners for value in corner]
        zvtest.run_driver("render-blur", raw, w, h, out, amount, 1 if straight else 0, *flat)
        with open(out, "rb") as f:
            return np.frombuffer(f.read(), np.float32).reshape(h, w, 4)

    def test_motion_blur_equals_the_model(self):
        rng = np.random.default_rng(3)
        cases = [
            ("still", 24, 16, 1.0, [(0, 0)] * 4, False),
            ("four pixels, sigma 2", 32, 28, 1.0, [(4, 0)] * 4, True),
            ("corner blend, alpha weighted", 20, 14, 0.75, [(3, 1), (-2, 5), (6, -4), (0, 2.5)], False),
            ("10 x 10 limits to 2 samples", 10, 10, 2.0, [(9, 9), (9, 9), (-9, 3), (1, 1)], True),
            ("non-finite motion moves nothing", 8, 8, 1.0, [(float("nan"), 0)] * 4, False),
        ]
        for name, w, h, amount, corners, straight in cases:
            with self.subTest(name):
                pixels = rng.random((h, w, 4)).astype(np.float32)
                got = self.run_blur(pixels, amount, corners, straight)
                model_corners = [(0.0, 0.0) if any(math.isnan(c) for c in p) else p for p in corners]
                expected = blur_model(pixels.astype(np.float64), amount, model_corners, straight)
                np.testing.assert_allclose(got, expected, rtol=2e-5, atol=2e-5)
                if name == "still" or name.startswith("non-finite"):
                    np.testing.assert_array_equal(got, pixels)

    def test_blur_near_the_border_is_not_darkened(self):
        # A flat opaque image stays flat: samples outside the image are left out, not counted as black.
        pixels = np.full((12, 16, 4), 0.5, np.float32)
        pixels[:, :, 3] = 1
        got = self.run_blur(pixels, 1.0, [(5, 2)] * 4, False)
        np.testing.assert_allclose(got, pixels, atol=1e-6)

    def test_nan_pixels_give_zero_bytes(self):
        pixels = np.full((4, 4, 4), np.nan, np.float32)
        got = self.run_blur(pixels, 1.0, [(2, 0)] * 4, True)
        raw = self.write("nan.f32", got.tobytes())
        out = os.path.join(self.dir, "out.bin")
        zvtest.run_driver("render-dither", raw, 4, 4, out)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), bytes(64))


if __name__ == "__main__":
    zvtest.main()
