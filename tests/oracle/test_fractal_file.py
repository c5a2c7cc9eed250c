"""zvdriver zfr-write, zfr-read and zfr-resume: the fractal file.

The header is read back with struct, the three regions are checked to follow one another without a
gap, and each layer's zlib stream is inflated by Python's zlib, which must end exactly where the next
stream begins and give the layer's image. The merged image of an opened file equals the freshly
calculated document (doc-render). Saving an opened file again gives the same bytes apart from the time
field; a calculation stopped half way, saved, opened and finished gives the uninterrupted images byte
for byte. Damaged files give the reader's error and no crash; a failed save keeps the old file.
"""
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

FORMULA_FILE = zvtest.BUILTIN_FORMULA_FILE
HEADER = struct.Struct("<12s9id2i")
CORRUPTED = "Could not read '{}'. The file is corrupted"


layer = zvtest.builtin_layer


# A group of two layers under a top layer: three layers, the group not counted.
GROUPED = ("Grouped_Doc {\nfractal:\n  title=\"Grouped (Doc)\" width=48 height=36 layers=2\n"
           + layer("Top", "-0.745/0.11", "40", 200, "opacity=60 mergemode=multiply")
           + "group:\n  caption=\"Group\" items=2 mergemode=screen\n"
           + layer("Inner", "-0.6/0", "1", 100)
           + layer("Bottom", "-0.6/0", "2", 80)
           + "}\n")
# One layer with much inside area at a high iteration count: slow enough to stop half way.
SLOW = ("Slow {\nfractal:\n  width=64 height=48 layers=1\n"
        + layer("Slow", "-0.2/0", "1.5", 400000) + "}\n")


def parse(data):
    """The header fields and the inflated images; asserts the regions' layout on the way."""
    fields = HEADER.unpack_from(data, 0)
    head = dict(zip(("magic", "version", "text", "text_length", "states", "state_length", "images", "width",
                     "height", "layers", "elapsed", "zero1", "zero2"), fields))
    images = []
    position = head["images"]
    for _ in range(head["layers"]):
        inflater = zlib.decompressobj()
        images.append(inflater.decompress(data[position:]))
        assert inflater.eof, "a zlib stream is cut short"
        position = len(data) - len(inflater.unused_data)
    head["end"] = position
    return head, images


_SANITIZED = []


def sanitized_driver():
    """Whether the driver is built with AddressSanitizer."""
    if not _SANITIZED:
        with open(shutil.which(zvtest.DRIVER) or zvtest.DRIVER, "rb") as f:
            _SANITIZED.append(b"__asan_init" in f.read())
    return _SANITIZED[0]


def strip_count(data, head):
    """Where the single layer's strip count lies and its value: 33-byte strip records (0, left, top,
    right, bottom, state byte, pass, resume column, resume row) end the state."""
    end = head["images"]

    def plausible(at):
        zero, left, top, right, bottom = struct.unpack_from("<5i", data, at)
        return zero == 0 and 0 <= left <= right <= head["width"] and 0 <= top <= bottom <= head["height"]

    for count in range(1, 10000):
        at = end - 4 - 33 * count
        if at <= head["states"]:
            break
        if struct.unpack_from("<i", data, at)[0] == count and all(plausible(at + 4 + 33 * k) for k in range(count)):
            return at, count
    raise AssertionError("no strip count found")


class FractalFileCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.env = {"XDG_CONFIG_HOME": os.path.join(self.temp.name, "config")}
        self.write("Builtin.zfm", FORMULA_FILE.encode())

    def tearDown(self):
        self.temp.cleanup()

    def path(self, name):
        return os.path.join(self.temp.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def driver(self, *args, check=True, **kwargs):
        return zvtest.run_driver(*args, "--formulas", self.temp.name, env=self.env, check=check, **kwargs)

    def save(self, text, entry, out, width, height, *extra):
        self.driver("zfr-write", self.write("doc.par", text.encode()), entry, width, height, self.path(out), *extra)
        return self.read(out)

    def zfr_read(self, name, check=True):
        return self.driver("zfr-read", self.path(name), self.path("read.png"), check=check)


class Layout(FractalFileCase):
    def test_header_regions_and_streams(self):
        data = self.save(GROUPED, "Grouped_Doc", "g.zfr", 48, 36)
        head, images = parse(data)
        self.assertEqual(head["magic"], b"ZarvexOrbita")
        self.assertEqual((head["version"], head["text"]), (1, 64))
        self.assertEqual((head["width"], head["height"], head["layers"]), (48, 36, 3))
        self.assertEqual((head["zero1"], head["zero2"]), (0, 0))
        self.assertGreater(head["elapsed"], 0)
        self.assertLess(head["elapsed"], 1)  # days
        # No gaps: text, states and images follow one another, and the last stream ends the file.
        self.assertEqual(head["states"], head["text"] + head["text_length"])
        self.assertEqual(head["images"], head["states"] + head["state_length"])
        self.assertEqual(head["end"], len(data))
        text = data[head["text"]:head["states"]].decode("latin-1")
        self.assertTrue(text.startswith("GroupedDoc {\r\n"), text[:40])
        self.assertTrue(text.endswith("}\r\n"), text[-20:])
        # Formula files by name only.
        self.assertIn('filename="Builtin.zfm"', text)
        self.assertNotIn(self.temp.name, text)
        self.assertEqual(len(images), 3)
        for image in images:
            self.assertEqual(len(image), len(images[0]))
            self.assertIn(len(image) // (48 * 36), (2, 4, 8, 16))
            self.assertEqual(len(image) % (48 * 36), 0)
        self.assertNotEqual(images[0], images[1])

        # The opened file shows the calculated document's image without calculating.
        result = self.zfr_read("g.zfr").stdout.decode()
        self.assertIn("layers\t3\n", result)
        self.assertEqual(result.count("\tcomplete\n"), 3, result)
        self.driver("doc-render", self.path("doc.par"), "Grouped_Doc", 48, 36, self.path("fresh.png"))
        with Image.open(self.path("read.png")) as read, Image.open(self.path("fresh.png")) as fresh:
            self.assertEqual(read.tobytes(), fresh.tobytes())

    def test_save_open_save_gives_the_same_bytes_apart_from_the_time(self):
        first = self.save(GROUPED, "Grouped_Doc", "a.zfr", 48, 36)
        self.driver("zfr-resume", self.path("a.zfr"), self.path("b.zfr"))
        second = self.read("b.zfr")
        self.assertEqual(len(first), len(second))
        self.assertEqual(first[:48] + first[56:], second[:48] + second[56:])

    def test_upper_case_magic_reads_any_version_the_mixed_case_only_up_to_1(self):
        data = bytearray(self.save(GROUPED, "Grouped_Doc", "a.zfr", 48, 36))
        cases = [(b"ZARVEXORBITA", 7, True), (b"ZARVEXORBITA", 1, True), (b"ZarvexOrbita", 0, True),
                 (b"ZarvexOrbita", 7, False), (b"ZarvexOrbitA", 1, False)]
        for magic, version, readable in cases:
            with self.subTest(magic=magic, version=version):
                data[0:12] = magic
                struct.pack_into("<i", data, 12, version)
                self.write("m.zfr", bytes(data))
                result = self.zfr_read("m.zfr", check=False)
                if readable:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode().strip(), CORRUPTED.format(self.path("m.zfr")))


class Resume(FractalFileCase):
    def test_stopped_saved_opened_and_finished_equals_the_uninterrupted_image(self):
        whole = self.save(SLOW, "Slow", "whole.zfr", 64, 48)
        part = self.save(SLOW, "Slow", "part.zfr", 64, 48, "--stop-after-ms", 30)
        state = self.zfr_read("part.zfr").stdout.decode()
        self.assertIn("\tpartial\n", state)
        _, whole_images = parse(whole)
        _, part_images = parse(part)
        self.assertNotEqual(part_images, whole_images)
        self.driver("zfr-resume", self.path("part.zfr"), self.path("resumed.zfr"))
        resumed = self.read("resumed.zfr")
        head, resumed_images = parse(resumed)
        self.assertEqual(resumed_images, whole_images)
        self.assertEqual(resumed[head["text"]:head["states"]], whole[head["text"]:head["states"]])
        self.assertIn("\tcomplete\n", self.zfr_read("resumed.zfr").stdout.decode())


class Corruption(FractalFileCase):
    def read_limited(self, data):
        """zfr-read of the data with 2 GiB of allocations (ASan's limit) or 3 GiB of address space: no
        allocation may follow a size the file claims."""
        self.write("bad.zfr", bytes(data))
        env = {**os.environ, **self.env}

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))

        if sanitized_driver():
            # ASan reserves its shadow memory as address space: it limits the allocations itself.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":malloc_limit_mb=2048:allocator_may_return_null=1"
        return subprocess.run([zvtest.DRIVER, "zfr-read", self.path("bad.zfr"), self.path("read.png"), "--formulas",
                               self.temp.name], capture_output=True, env=env,
                              preexec_fn=None if sanitized_driver() else limit_memory, timeout=600)

    def assert_refused(self, data, message=CORRUPTED):
        result = self.read_limited(data)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stderr.decode().strip(), message.format(self.path("bad.zfr")))

    def one_layer(self, stop=None):
        text = "One {\nfractal:\n  width=40 height=30 layers=1\n" + layer("One", "-0.6/0", "1", 100) + "}\n"
        if stop is not None:
            text = SLOW
        return bytearray(self.save(text, "Slow" if stop is not None else "One", "one.zfr",
                                   64 if stop is not None else 40, 48 if stop is not None else 30,
                                   *(["--stop-after-ms", stop] if stop is not None else [])))

    def test_header_fields(self):
        good = self.one_layer()
        head, _ = parse(good)

        def changed(*fields):
            data = bytearray(good)
            for offset, value in fields:
                struct.pack_into("<i", data, offset, value)
            return data

        cases = {
            "width differs from the text": changed((36, 41)),
            "height differs from the text": changed((40, 31)),
            "layer count differs from the text": changed((44, 2)),
            "no layers": changed((44, 0)),
            "negative layer count": changed((44, -1)),
            "width 0": changed((36, 0)),
            "100000 x 100000": changed((36, 100000), (40, 100000)),
            "64 layers of the largest size": changed((36, 32768), (40, 16384), (44, 64)),
            "2^31-1 layers": changed((44, 2**31 - 1)),
            "text offset before the header": changed((16, 10)),
            "state offset before the text": changed((24, 40)),
            "image offset past the end": changed((32, len(good) + 100)),
            "image offset negative": changed((32, -5)),
            "cut in the header": good[:40],
            "empty": b"",
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assert_refused(data)

    def test_text_that_asks_for_more_than_the_header(self):
        # The header promises one small layer; the text asks for 64 of the largest size.
        good = self.one_layer()
        head, _ = parse(good)
        text = ("Big {\r\nfractal:\r\n  width=32768 height=16384 layers=64\r\n"
                + "".join(layer(f"L{k}", "0/0", "1", 10).replace("\n", "\r\n") for k in range(64)) + "}\r\n")
        data = bytearray(good[:64]) + text.encode() + good[head["states"]:]
        shift = len(text) - (head["states"] - 64)
        struct.pack_into("<iiii", data, 20, len(text), head["states"] + shift, head["state_length"],
                         head["images"] + shift)
        self.assert_refused(data)

    def test_image_streams(self):
        good = self.one_layer()
        head, _ = parse(good)
        damaged = bytearray(good)
        damaged[head["images"] + 20] ^= 0xFF
        cut = good[:head["images"] + (len(good) - head["images"]) // 2]
        extra = bytearray(good)
        # A stream that holds more than its image.
        body = zlib.decompress(good[head["images"]:])
        extra[head["images"]:] = zlib.compress(body + b"\0" * 16)
        decompress = "Could not decompress '{}'. The file is corrupted"
        for name, data in {"damaged": damaged, "cut short": cut, "longer than the image": extra}.items():
            with self.subTest(name):
                result = self.read_limited(data)
                self.assertEqual(result.returncode, 1)
                self.assertIn(result.stderr.decode().strip(),
                              (decompress.format(self.path("bad.zfr")), CORRUPTED.format(self.path("bad.zfr"))))

    def test_resume_state(self):
        good = self.one_layer()
        head, _ = parse(good)
        count_at, count = strip_count(good, head)

        def changed(offset, fmt, value):
            data = bytearray(good)
            struct.pack_into(fmt, data, offset, value)
            return data

        cases = {
            "strip count 2^31-1": changed(count_at, "<i", 2**31 - 1),
            "one strip more than present": changed(count_at, "<i", count + 1),
            "negative strip count": changed(count_at, "<i", -1),
            "state 7": changed(head["states"] + 4, "<B", 7),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assert_refused(data)

    def test_strip_outside_the_image(self):
        part = self.one_layer(stop=30)
        head, _ = parse(part)
        _, count = strip_count(part, head)
        first = head["images"] - 33 * count
        for name, offset, value in [("left", 4, -5000), ("right", 12, 5000), ("bottom", 16, 90000),
                                    ("resume row outside", 29, 90000)]:
            with self.subTest(name):
                data = bytearray(part)
                struct.pack_into("<i", data, first + offset, value)
                self.assert_refused(data)


class SafeSave(FractalFileCase):
    def test_a_failed_save_keeps_the_old_file(self):
        old = b"old bytes of the user's file"
        target = self.write("keep.zfr", old)
        text = self.write("doc.par", GROUPED.encode())

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))

        result = subprocess.run([zvtest.DRIVER, "zfr-write", text, "Grouped_Doc", "48", "36", target, "--formulas",
                                 self.temp.name], capture_output=True, env={**os.environ, **self.env},
                                preexec_fn=limit_file_size, timeout=600)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().strip(),
                         f"Could not write to '{target}'. The destination drive may be full")
        self.assertEqual(self.read("keep.zfr"), old)
        self.assertEqual(set(os.listdir(self.temp.name)) - {"config"}, {"Builtin.zfm", "doc.par", "keep.zfr"})

    def test_a_save_killed_between_write_and_rename_keeps_the_old_file(self):
        old = b"old bytes of the user's file"
        target = self.write("keep.zfr", old)
        text = self.write("doc.par", GROUPED.encode())
        process = subprocess.Popen([zvtest.DRIVER, "zfr-write", text, "Grouped_Doc", "48", "36", target,
                                    "--pause-before-rename", "--formulas", self.temp.name],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env={**os.environ, **self.env})
        try:
            line = process.stdout.readline().decode()
            self.assertTrue(line.startswith("temporary\t"), line)
            temporary = line.rstrip("\n").split("\t", 1)[1]
            # The new file lies complete beside the target, which still holds the old bytes.
            self.assertEqual(os.path.dirname(temporary), self.temp.name)
            with open(temporary, "rb") as f:
                head, _ = parse(f.read())
            self.assertEqual(head["layers"], 3)
            self.assertEqual(self.read("keep.zfr"), old)
        finally:
            process.kill()
            process.wait(timeout=60)
            process.stdout.close()
        self.assertEqual(process.returncode, -signal.SIGKILL)
        self.assertEqual(self.read("keep.zfr"), old)
        # The leftover temporary file does not stand in the way of the next save.
        self.driver("zfr-write", text, "Grouped_Doc", 48, 36, target)
        head, _ = parse(self.read("keep.zfr"))
        self.assertEqual(head["layers"], 3)

    def test_a_folder_that_cannot_be_written(self):
        if os.geteuid() == 0:
            missing = self.path("no/such/folder/a.zfr")
        else:
            os.mkdir(self.path("locked"), 0o500)
            missing = self.path("locked/a.zfr")
        text = self.write("doc.par", GROUPED.encode())
        result = self.driver("zfr-write", text, "Grouped_Doc", 48, 36, missing, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().strip(), f"Could not create '{missing}'")


if __name__ == "__main__":
    zvtest.main()
