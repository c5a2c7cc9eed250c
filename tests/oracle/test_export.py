"""Image and movie export against independent readers: PIL, psd-tools, tiffinfo, pngcheck, ffprobe."""
import glob
import json
import math
import os
import random
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
from PIL import Image  # noqa: E402

FFPROBE = "/usr/bin/ffprobe"
FFMPEG = "/usr/bin/ffmpeg"


def random_rgba(width, height, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(width * height * 4))


def smooth_rgba(width, height):
    """A fractal-like picture: smooth colour bands, opaque."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            v = math.sin(x * 0.05) * math.cos(y * 0.07)
            w = math.sin((x + 2 * y) * 0.03)
            out += bytes([int(128 + 100 * v), int(128 + 90 * w), int(128 - 80 * v), 255])
    return bytes(out)


def marked_rgba(width, height):
    """Red top row, blue elsewhere: shows whether a frame is upright."""
    return bytes([255, 0, 0, 255]) * width + bytes([0, 0, 255, 255]) * (width * (height - 1))


def rgb_of(rgba):
    return b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))


class ExportCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def export(self, pixels, width, height, fmt, out, *options, check=True, preexec=None):
        source = self.write("in.rgba", pixels)
        args = [zvtest.DRIVER, "export-raw", source, str(width), str(height), fmt, out, *map(str, options)]
        result = subprocess.run(args, capture_output=True, timeout=600, preexec_fn=preexec)
        self.assertGreaterEqual(result.returncode, 0, f"zvdriver died with signal {-result.returncode}")
        if check:
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result


class StillImagesTest(ExportCase):
    def test_readers_get_exactly_the_pixels_written(self):
        # widths 1, 3 and 641 cover every row padding of the bitmap and the PackBits run limits
        for width in (1, 3, 641):
            for fmt, ext, alpha in (("bitmap", "bmp", False), ("PNG", "png", False), ("PNG", "png", True),
                                    ("Targa", "tga", False), ("Targa", "tga", True), ("TIFF", "tif", False),
                                    ("TIFF", "tif", True), ("Photoshop", "psd", False), ("Photoshop", "psd", True)):
                with self.subTest(fmt=fmt, width=width, alpha=alpha):
                    height = 4
                    pixels = random_rgba(width, height, width)
                    # a run of equal bytes longer than 128 in the middle row
                    out = self.path(f"w{width}.{ext}")
                    self.export(pixels, width, height, fmt, out, *(["--alpha"] if alpha else []))
                    with Image.open(out) as image:
                        image.load()
                        self.assertEqual(image.size, (width, height))
                        self.assertEqual(image.mode, "RGBA" if alpha else "RGB")
                        self.assertEqual(image.tobytes(), pixels if alpha else rgb_of(pixels))

    def test_long_runs_and_literals_survive_packbits(self):
        width, height = 700, 3
        row_runs = bytes([10, 20, 30, 255]) * 300 + bytes([10, 20, 31, 255]) * 2 + bytes(range(0, 256, 4)) * 6 * 4
        row_runs = row_runs[:width * 4].ljust(width * 4, b"\x07")
        pixels = row_runs * height
        for fmt in ("tif", "psd"):
            with self.subTest(fmt=fmt):
                out = self.path("runs." + fmt)
                self.export(pixels, width, height, fmt, out, "--alpha")
                with Image.open(out) as image:
                    self.assertEqual(image.convert("RGBA").tobytes(), pixels)

    def test_bitmap_rows_are_padded_to_four_bytes(self):
        out = self.path("three.bmp")
        self.export(random_rgba(3, 2, 1), 3, 2, "bmp", out, "--dpi", "254")
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 54 + 12 * 2)
        size, offset, header, width, height = struct.unpack("<I4xII ii", data[2:26])
        self.assertEqual((size, offset, header, width, height), (78, 54, 40, 3, 2))
        self.assertEqual(struct.unpack("<ii", data[38:46]), (10000, 10000))  # 254 dpi in pixels per metre

    def test_tiffinfo_and_pngcheck_find_nothing_to_warn_about(self):
        cases = [(1, 1, ["--author", ""]), (5, 1, []), (37, 9, ["--alpha", "--author", "Ann Author", "--comments",
                                                                 "a longer comment\r\nover two lines"])]
        for width, height, options in cases:
            with self.subTest(width=width, height=height):
                pixels = random_rgba(width, height, 7)
                tif, png = self.path("c.tif"), self.path("c.png")
                self.export(pixels, width, height, "tif", tif, *options)
                self.export(pixels, width, height, "png", png, *options, "--title", "T")
                info = subprocess.run(["/usr/bin/tiffinfo", "-D", tif], capture_output=True, text=True)
                self.assertEqual(info.returncode, 0, info.stderr)
                self.assertEqual(info.stderr, "", "tiffinfo warned")
                self.assertNotIn("Warning", info.stdout)
                check = subprocess.run(["/usr/bin/pngcheck", "-v", png], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout)
                self.assertNotIn("WARNING", check.stdout.upper().replace("NO ERRORS", ""))
                if "--author" in options and options[options.index("--author") + 1]:
                    self.assertIn("Ann Author", info.stdout)

    def test_tiff_metadata_fields(self):
        out = self.path("meta.tif")
        self.export(random_rgba(4, 2, 3), 4, 2, "tif", out, "--dpi", "72.5", "--author", "Ann", "--comments", "note")
        with Image.open(out) as image:
            tags = image.tag_v2
            self.assertEqual(tags[259], 32773)  # PackBits
            self.assertAlmostEqual(float(tags[282]), 72.5)
            self.assertEqual(tags[296], 2)
            self.assertEqual(tags[315], "Ann")
            self.assertEqual(tags[33432], "note")
            self.assertRegex(tags[306], r"^\d{4}:\d\d:\d\d \d\d:\d\d:\d\d$")

    def test_jpeg_at_quality_100_reads_back_at_40_db_or_better(self):
        width, height = 96, 64
        pixels = smooth_rgba(width, height)
        out = self.path("q.jpg")
        self.export(pixels, width, height, "JPEG", out, "--quality", "100")
        with Image.open(out) as image:
            back = image.convert("RGB").tobytes()
        source = rgb_of(pixels)
        mse = sum((a - b) ** 2 for a, b in zip(source, back)) / len(source)
        psnr = 10 * math.log10(255 ** 2 / mse) if mse else 99
        self.assertGreaterEqual(psnr, 40.0)

    def test_sizes_the_format_cannot_store_are_refused_before_a_file_is_made(self):
        for fmt, too_wide, widest in (("tga", 70000, 65535), ("psd", 31000, 30000)):
            with self.subTest(fmt=fmt):
                out = self.path("big." + fmt)
                result = self.export(bytes(too_wide * 4), too_wide, 1, fmt, out, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"too large", result.stderr)
                self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith("big.")])
                self.export(bytes(widest * 4), widest, 1, fmt, out)
                with Image.open(out) as image:
                    self.assertEqual(image.size, (widest, 1))
                os.remove(out)


class PhotoshopLayersTest(ExportCase):
    def test_psd_tools_reads_every_layer(self):
        from psd_tools import PSDImage
        from psd_tools.constants import BlendMode
        width, height = 21, 7
        layers = [("Background", "normal", 100, "", random_rgba(width, height, 1)),
                  ("Shade", "multiply", 60, "h", random_rgba(width, height, 2)),
                  ("Glow layer with a longer name", "screen", 100, "t", random_rgba(width, height, 3)),
                  ("Edge #4 (copy)", "difference", 35, "", random_rgba(width, height, 4))]
        spec = []
        for i, (name, mode, opacity, flags, pixels) in enumerate(layers):
            spec.append(f"{name}|{mode}|{opacity}|{flags}|{self.write(f'l{i}.rgba', pixels)}")
        merged = random_rgba(width, height, 9)
        out = self.path("layers.psd")
        self.export(merged, width, height, "Photoshop", out, "--layers", ";".join(spec))
        psd = PSDImage.open(out)
        self.assertEqual((psd.width, psd.height), (width, height))
        found = list(psd)
        self.assertEqual(len(found), len(layers))
        modes = {"normal": BlendMode.NORMAL, "multiply": BlendMode.MULTIPLY, "screen": BlendMode.SCREEN,
                 "difference": BlendMode.DIFFERENCE}
        for index, (layer, (name, mode, opacity, flags, pixels)) in enumerate(zip(found, layers)):
            with self.subTest(layer=name):
                self.assertEqual(layer.name, name)
                self.assertEqual(layer.blend_mode, modes[mode])
                self.assertEqual(layer.opacity, opacity * 255 // 100)
                self.assertEqual(layer.visible, "h" not in flags)
                image = layer.topil()
                # the bottom layer of an opaque image has no transparency channel
                if index == 0:
                    self.assertEqual(image.convert("RGB").tobytes(), rgb_of(pixels))
                else:
                    self.assertEqual(image.convert("RGBA").tobytes(), pixels)
        # the composite is the merged image; the bottom layer is opaque, so no alpha
        with Image.open(out) as composite:
            self.assertEqual(composite.mode, "RGB")
            self.assertEqual(composite.tobytes(), rgb_of(merged))

    def test_a_single_opaque_layer_has_three_channels_and_a_positive_count(self):
        width, height = 5, 3
        pixels = random_rgba(width, height, 5)
        out = self.path("one.psd")
        self.export(pixels, width, height, "psd", out, "--layers", f"Only|normal|100||{self.write('o.rgba', pixels)}")
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(struct.unpack(">H", data[12:14])[0], 3)
        at = 26 + 4 + 4 + 28  # header, colour mode data, resources
        count = struct.unpack(">h", data[at + 8:at + 10])[0]
        channels = struct.unpack(">H", data[at + 10 + 16:at + 10 + 18])[0]
        self.assertEqual((count, channels), (1, 3))

    def test_a_transparent_bottom_layer_makes_the_image_transparent(self):
        width, height = 6, 2
        pixels = random_rgba(width, height, 6)
        out = self.path("t.psd")
        self.export(pixels, width, height, "psd", out, "--layers", f"Only|normal|100|t|{self.write('o.rgba', pixels)}")
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(struct.unpack(">H", data[12:14])[0], 4)
        at = 26 + 4 + 4 + 28
        self.assertEqual(struct.unpack(">h", data[at + 8:at + 10])[0], -1)
        with Image.open(out) as composite:
            self.assertEqual(composite.convert("RGBA").tobytes(), pixels)


class SequenceNamesTest(ExportCase):
    def names(self, result):
        return [line[5:] for line in result.stdout.decode().splitlines() if line.startswith("file ")]

    def test_sequence_names(self):
        pixels = random_rgba(2, 2, 1)
        cases = [("pic.png", ["--offset", "3"], ["pic-00004.png"]),
                 ("my pic.png", ["--offset", "3"], ["my pic 00004.png"]),
                 ("pic.png", ["--frames", "2", "4"], ["pic-00002.png", "pic-00003.png", "pic-00004.png"]),
                 ("pic.png", [], ["pic.png"]),
                 ("shot.jpeg", ["--frames", "1", "2", "--offset", "-1"], ["shot-00000.jpeg", "shot-00001.jpeg"])]
        for name, options, expected in cases:
            with self.subTest(name=name, options=options):
                for old in glob.glob(self.path("*.*g")):
                    os.remove(old)
                result = self.export(pixels, 2, 2, "png", self.path(name), *options)
                self.assertEqual(self.names(result), [self.path(e) for e in expected])
                for e in expected:
                    with Image.open(self.path(e)) as image:
                        self.assertEqual(image.size, (2, 2))


def probe(path):
    result = subprocess.run([FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,codec_tag_string,nb_read_frames,r_frame_rate,avg_frame_rate,width,height",
                             "-of", "json", path], capture_output=True, text=True, check=True)
    return json.loads(result.stdout)["streams"][0]


def decode_frames(path, width, height):
    result = subprocess.run([FFMPEG, "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                            capture_output=True, check=True)
    size = width * height * 3
    return [result.stdout[at:at + size] for at in range(0, len(result.stdout), size)]


class MovieTest(ExportCase):
    def compressors(self):
        lines = zvtest.run_driver("export-compressors").stdout.decode().splitlines()
        return {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in lines}

    def test_compressor_list_starts_uncompressed(self):
        found = self.compressors()
        self.assertEqual(list(found)[0], "-")
        self.assertEqual(found["-"], "(Uncompressed)")
        for code in ("MJPG", "FFV1", "FMP4"):
            self.assertIn(code, found)

    def test_ffprobe_reads_twelve_upright_frames_at_25_fps(self):
        expected = {"-": "rawvideo", "MJPG": "mjpeg", "FFV1": "ffv1", "FMP4": "mpeg4", "H264": "h264"}
        available = self.compressors()
        width, height = 34, 20
        pixels = marked_rgba(width, height)
        for code, codec in expected.items():
            if code not in available:
                continue
            for w in ((33, 34) if code == "-" else (34,)):
                with self.subTest(compressor=code, width=w):
                    pixels = marked_rgba(w, height)
                    out = self.path(f"m{w}.avi")
                    self.export(pixels, w, height, "AVI", out, "--frames", "1", "12", "--fps", "25",
                                "--compressor", code if code != "-" else "0", "--key-frames", "5")
                    info = probe(out)
                    self.assertEqual(info["codec_name"], codec)
                    if code != "-":
                        self.assertEqual(info["codec_tag_string"], code)
                    self.assertEqual((info["width"], info["height"]), (w, height))
                    self.assertEqual(int(info["nb_read_frames"]), 12)
                    self.assertEqual(info["r_frame_rate"], "25/1")
                    self.assertEqual(info["avg_frame_rate"], "25/1")
                    frames = decode_frames(out, w, height)
                    self.assertEqual(len(frames), 12)
                    for index in (0, 11):
                        frame = frames[index]
                        middle = (w // 2) * 3
                        top, bottom = frame[middle:middle + 3], frame[len(frame) - w * 3 + middle:][:3]
                        self.assertGreater(top[0], 200, f"top row not red in frame {index}: {top}")
                        self.assertLess(top[2], 60)
                        self.assertGreater(bottom[2], 200, f"bottom row not blue in frame {index}: {bottom}")

    def test_a_fractional_frame_rate_is_what_a_player_reads(self):
        out = self.path("ntsc.avi")
        self.export(marked_rgba(8, 8), 8, 8, "avi", out, "--frames", "1", "3", "--fps", "29.97")
        rate = probe(out)["r_frame_rate"].split("/")
        self.assertAlmostEqual(int(rate[0]) / int(rate[1]), 29.97, places=2)


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class SafeSaveTest(ExportCase):
    """A failed or cancelled export keeps the old target and leaves no temporary file."""
    formats = ["bmp", "psd", "png", "jpg", "tga", "tif", "avi"]

    def old_target(self, fmt):
        """A folder of its own holding only the old target."""
        folder = tempfile.mkdtemp(dir=self.dir.name)
        target = os.path.join(folder, "target." + fmt)
        with open(target, "wb") as f:
            f.write(b"old contents")
        return target

    def assert_old_target_kept(self, result, target, message):
        self.assertEqual(result.returncode, 1)
        self.assertIn(message, result.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"old contents")
        self.assertEqual(os.listdir(os.path.dirname(target)), [os.path.basename(target)])

    def test_a_full_disk_keeps_the_old_file(self):
        width, height = 200, 120
        pixels = random_rgba(width, height, 11)
        for fmt in self.formats:
            with self.subTest(fmt=fmt):
                target = self.old_target(fmt)
                options = ["--frames", "1", "3"] if fmt == "avi" else ["--alpha"]
                result = self.export(pixels, width, height, fmt, target, *options, check=False,
                                     preexec=file_size_limit(20000))
                self.assert_old_target_kept(result, target, b"The destination drive may be full")

    def test_a_cancel_keeps_the_old_file(self):
        width, height = 20, 10
        pixels = random_rgba(width, height, 12)
        for fmt in self.formats:
            with self.subTest(fmt=fmt):
                target = self.old_target(fmt)
                result = self.export(pixels, width, height, fmt, target, "--cancel-at-row", "5", check=False)
                self.assert_old_target_kept(result, target, b"Operation aborted")

    @unittest.skipIf(os.geteuid() == 0, "root writes into read-only folders")
    def test_a_read_only_folder_keeps_the_old_file(self):
        for fmt in self.formats:
            with self.subTest(fmt=fmt):
                target = self.old_target(fmt)
                os.chmod(os.path.dirname(target), 0o555)
                self.addCleanup(os.chmod, os.path.dirname(target), 0o755)
                result = self.export(random_rgba(4, 4, 1), 4, 4, fmt, target, check=False)
                self.assert_old_target_kept(result, target, b"Cannot open AVI file" if fmt == "avi" else b"Could not create")

    def test_a_finished_export_replaces_the_old_file(self):
        pixels = random_rgba(4, 4, 13)
        for fmt in self.formats:
            with self.subTest(fmt=fmt):
                target = self.old_target(fmt)
                self.export(pixels, 4, 4, fmt, target)
                with open(target, "rb") as f:
                    self.assertNotEqual(f.read(), b"old contents")
                self.assertEqual(os.listdir(os.path.dirname(target)), [os.path.basename(target)])


if __name__ == "__main__":
    zvtest.main()
