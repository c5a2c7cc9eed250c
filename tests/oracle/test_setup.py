"""Setup data against an independent reader and writer written here with Python's zlib and struct:
packing, listing and extracting a tree, a program with its data appended, and crafted packages
that must be refused before anything is written."""
import filecmp
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

CORRUPTED = b"The installer appears to be corrupted. Please download it again"
SIGNATURE = b"Invalid setup data signature"
END = bytes(76)


# ---- an independent writer and reader of the format

def record(name, skip, size, length=None, date=0):
    length = len(name) if length is None else length
    return bytes([length]) + name[:63].ljust(63, b"\0") + struct.pack("<IIi", date, skip, size)


def file_entry(name, content, stream=None, size=None):
    stream = zlib.compress(content) if stream is None else stream
    return record(name, len(stream), len(content) if size is None else size) + stream


def folder_entry(name, *children):
    body = b"".join(children) + END
    return record(name, len(body), -1) + body


def package(*top, version=(5, 4, 0, 0), files=0, date=45000.5):
    data = struct.pack("<iiiiiiB", -100, 1, *version, 0) + b"".join(top) + END
    return b"QK/ISB/3" + struct.pack("<IIdI", len(data), zlib.adler32(data), date, files) + data


def parse(data):
    """[(path, size, content or None)] of a package, checking every skip and stream on the way."""
    signature, n, adler, _date, _count = struct.unpack("<8sIIdI", data[:28])
    assert signature == b"QK/ISB/3" and n == len(data) - 28 and zlib.adler32(data[28:]) == adler
    assert struct.unpack("<iiiiiiB", data[28:53])[:2] == (-100, 1)
    result = []

    def walk(at, end, prefix):
        while True:
            length = data[at]
            if length == 0:
                return at + 76
            name = data[at + 1:at + 1 + length].decode()
            _date, skip, size = struct.unpack("<IIi", data[at + 64:at + 76])
            body = at + 76
            assert body + skip <= end
            if size == -1:
                assert walk(body, body + skip, prefix + name + "/") == body + skip
                result.append((prefix + name + "/", -1, None))
            else:
                inflater = zlib.decompressobj()
                content = inflater.decompress(data[body:body + skip])
                assert inflater.eof and not inflater.unused_data and len(content) == size
                result.append((prefix + name, size, content))
            at = body + skip

    walk(53, len(data), "")
    return result


def expected_listing(root):
    """The driver's listing of a tree: package order is name order, a folder before its contents."""
    lines = []

    def walk(folder, prefix):
        for name in sorted(os.listdir(folder), key=os.fsencode):
            path = os.path.join(folder, name)
            if os.path.isdir(path):
                lines.append(f"{prefix}{name}/\t-1\t-")
                walk(path, prefix + name + "/")
            else:
                with open(path, "rb") as f:
                    content = f.read()
                lines.append(f"{prefix}{name}\t{len(content)}\t{zlib.adler32(content):08x}")

    walk(root, "")
    return lines


def tree_snapshot(root):
    """Every path below root with its kind and content (links by their target)."""
    snapshot = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                snapshot[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                snapshot[relative] = ("folder", None)
            else:
                with open(path, "rb") as f:
                    snapshot[relative] = ("file", f.read())
    return snapshot


def under_sanitizer():
    with open(zvtest.DRIVER, "rb") as f:
        return b"__asan_init" in f.read()


UNDER_SANITIZER = under_sanitizer()


def run_limited(*args):
    """The driver with a 2 GiB address-space limit (not under the sanitizer, which reserves far more)."""
    limit = [] if UNDER_SANITIZER else ["/usr/bin/prlimit", f"--as={2 << 30}"]
    return subprocess.run([*limit, zvtest.DRIVER, *map(str, args)], capture_output=True, timeout=600)


class SetupCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, *names):
        return os.path.join(self.dir.name, *names)

    def write(self, relative, content):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path


class TreeRoundTrip(unittest.TestCase):
    """Folders, empty files and folders, a 20 MB file and names with blanks: packed, listed and
    extracted to identical bytes. The tree is packed once for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        n = 20 * 1000 * 1000
        index = numpy.arange(n, dtype=numpy.uint64)
        big = ((index * 7 + (index >> 13) * 131 + (index >> 17)) & 0xFF).astype(numpy.uint8).tobytes()
        files = {
            "Program Files/Big Data.bin": big,
            "Program Files/empty.txt": b"",
            "Program Files/sub folder/deeper/note.txt": b"a note\r\n",
            "Random.bin": os.urandom(300000),
            "Setup.ini": b"[Setup]\r\nProductName=Test\r\n",
            "ümläut.txt": "umlauts".encode(),
        }
        for relative, content in files.items():
            path = cls.path("src", relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        os.makedirs(cls.path("src", "Empty Folder"))
        os.makedirs(cls.path("src", "Program Files", "sub folder", "empty inside"))
        cls.package = cls.path("package.dat")
        zvtest.run_driver("setup-pack", cls.path("src"), cls.package)
        with open(cls.package, "rb") as f:
            cls.data = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def path(cls, *names):
        return os.path.join(cls.dir.name, *names)

    def test_header_version_checksum_and_counts(self):
        signature, n, adler, date, count = struct.unpack("<8sIIdI", self.data[:28])
        self.assertEqual(signature, b"QK/ISB/3")
        self.assertEqual(n, len(self.data) - 28)
        self.assertEqual(adler, zlib.adler32(self.data[28:]))
        self.assertEqual(count, 6)
        self.assertGreater(date, 45000)  # a date of this century, days since 1899
        self.assertEqual(struct.unpack("<iiiiiiB", self.data[28:53]), (-100, 1, 5, 4, 0, 0, 0))

    def test_an_independent_reader_finds_every_file_and_folder(self):
        entries = {path: (size, content) for path, size, content in parse(self.data)}
        sources = tree_snapshot(self.path("src"))
        self.assertEqual({p.rstrip("/") for p in entries}, set(sources))
        for path, (kind, content) in sources.items():
            if kind == "file":
                self.assertEqual(entries[path][1], content, path)
            else:
                self.assertEqual(entries[path + "/"][0], -1)

    def test_listing_matches_the_tree(self):
        out = zvtest.run_driver("setup-list", self.package).stdout.decode()
        self.assertEqual(out.splitlines(), expected_listing(self.path("src")))

    def test_extraction_gives_identical_bytes(self):
        out = zvtest.run_driver("setup-extract", self.package, self.path("dest")).stdout.decode()
        self.assertEqual(tree_snapshot(self.path("dest")), tree_snapshot(self.path("src")))
        # The log names the destination as created, every folder and every file.
        log = out.splitlines()
        self.assertIn("D" + self.path("dest"), log)
        self.assertIn("F" + self.path("dest", "Program Files", "Big Data.bin"), log)
        self.assertIn("D" + self.path("dest", "Empty Folder"), log)
        self.assertEqual(sum(1 for line in log if line.startswith("F")), 6)


class ProgramWithData(SetupCase):
    """A program image with the data appended: the image is copied with its marker patched."""

    def test_appended_data_is_found_through_the_marker(self):
        self.write("src/Component/file.txt", b"inside the program\n")
        setup = self.path("Setup")
        zvtest.run_driver("setup-pack", self.path("src"), setup, "--image", zvtest.DRIVER)
        with open(zvtest.DRIVER, "rb") as f:
            image = f.read()
        with open(setup, "rb") as f:
            data = f.read()
        self.assertTrue(os.access(setup, os.X_OK))
        # The copy differs from the image only in the marker's offset word, which now holds the
        # image size; the uninstaller word after it stays 0.
        diff = numpy.nonzero(numpy.frombuffer(image, numpy.uint8) != numpy.frombuffer(data[:len(image)], numpy.uint8))[0]
        self.assertTrue(1 <= len(diff) <= 4, diff)
        words = [at for at in range(int(diff[-1]) - 3, int(diff[0]) + 1)
                 if struct.unpack_from("<I", data, at)[0] == len(image)]
        self.assertEqual(len(words), 1)
        self.assertEqual(struct.unpack_from("<I", image, words[0])[0], 0)
        self.assertEqual(struct.unpack_from("<I", data, words[0] + 4)[0], 0)
        self.assertEqual(parse(data[len(image):])[0][0], "Component/file.txt")
        listing = zvtest.run_driver("setup-list", setup).stdout.decode().splitlines()
        self.assertEqual(listing, ["Component/\t-1\t-", f"Component/file.txt\t19\t{zlib.adler32(b'inside the program' + bytes([10])):08x}"])
        zvtest.run_driver("setup-extract", setup, self.path("dest"))
        self.assertTrue(filecmp.cmp(self.path("src/Component/file.txt"), self.path("dest/Component/file.txt"), shallow=False))

    def test_a_program_without_data_has_no_package(self):
        result = zvtest.run_driver("setup-list", zvtest.DRIVER, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(SIGNATURE, result.stderr)


def nested(depth, leaf):
    entry = leaf
    for i in range(depth):
        entry = folder_entry(b"f%d" % i, entry)
    return entry


GOOD = file_entry(b"good.txt", b"written first if anything were")
CONTENT = b"some content " * 40
STREAM = zlib.compress(CONTENT)


def with_signature(data, signature):
    return signature + data[8:]


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0x20]) + data[at + 1:]


# name, package bytes, expected message
CRAFTED = [
    ("name_with_slash", package(GOOD, file_entry(b"a/b", b"x")), CORRUPTED),
    ("name_dot_dot", package(GOOD, file_entry(b"..", b"x")), CORRUPTED),
    ("name_dot", package(GOOD, folder_entry(b".", file_entry(b"x", b"x"))), CORRUPTED),
    ("name_up_and_out", package(GOOD, file_entry(b"../x", b"x")), CORRUPTED),
    ("name_absolute", package(GOOD, file_entry(b"/etc/x", b"x")), CORRUPTED),
    ("name_down_and_up", package(GOOD, file_entry(b"a/../../x", b"x")), CORRUPTED),
    ("name_with_backslashes", package(GOOD, file_entry(b"a\\..\\..\\x", b"x")), CORRUPTED),
    ("name_of_a_folder", package(GOOD, file_entry(b"dir/", b"x")), CORRUPTED),
    ("name_with_nul", package(GOOD, file_entry(b"a\0b", b"x")), CORRUPTED),
    ("name_with_newline", package(GOOD, file_entry(b"a\nb", b"x")), CORRUPTED),
    ("name_length_64", package(GOOD, record(b"n" * 63, len(STREAM), len(CONTENT), length=64) + STREAM), CORRUPTED),
    ("name_length_200", package(GOOD, record(b"n" * 63, len(STREAM), len(CONTENT), length=200) + STREAM), CORRUPTED),
    ("skip_past_the_data", package(GOOD, record(b"f", len(STREAM) + 1000, len(CONTENT)) + STREAM), CORRUPTED),
    ("skip_past_its_folder", package(GOOD, folder_entry(b"d", record(b"f", len(STREAM) + 77, len(CONTENT)) + STREAM)), CORRUPTED),
    ("size_beyond_its_stream", package(GOOD, record(b"f", len(STREAM), 0x7FFFFFFF) + STREAM), CORRUPTED),
    ("size_one_more", package(GOOD, file_entry(b"f", CONTENT, size=len(CONTENT) + 1)), CORRUPTED),
    ("size_one_less", package(GOOD, file_entry(b"f", CONTENT, size=len(CONTENT) - 1)), CORRUPTED),
    ("size_negative", package(GOOD, file_entry(b"f", CONTENT, size=-2)), CORRUPTED),
    ("truncated_file_stream", package(GOOD, file_entry(b"f", CONTENT, stream=STREAM[:-6])), CORRUPTED),
    ("damaged_file_stream", package(GOOD, file_entry(b"f", CONTENT, stream=flipped(STREAM, len(STREAM) // 2))), CORRUPTED),
    ("folder_without_end", package(GOOD, record(b"d", 76, -1) + file_entry(b"x", b"x")[:76]), CORRUPTED),
    ("folders_nested_65_deep", package(GOOD, nested(65, file_entry(b"leaf", b"x"))), CORRUPTED),
    ("wrong_signature", with_signature(package(GOOD), b"QK/ISB/2"), SIGNATURE),
    ("one_flipped_byte", flipped(package(GOOD, file_entry(b"f", CONTENT)), 120), CORRUPTED),
    ("cut_short", package(GOOD, file_entry(b"f", CONTENT))[:-40], CORRUPTED),
    ("empty_file", b"", SIGNATURE),
    ("header_only", package(GOOD)[:28], CORRUPTED),
]


class CraftedPackages(SetupCase):
    """Each crafted package is refused with its message, and nothing at all is written."""

    def test_every_crafted_package_is_refused_before_anything_is_written(self):
        for name, data, message in CRAFTED:
            with self.subTest(name):
                package_file = self.write(f"{name}.dat", data)
                dest = self.path("dest-" + name)
                result = run_limited("setup-extract", package_file, dest)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.lexists(dest))
                listed = run_limited("setup-list", package_file)
                self.assertEqual(listed.returncode, 1)
                self.assertIn(message, listed.stderr)

    def test_the_limits_themselves_are_accepted(self):
        cases = [
            ("name_length_63", package(file_entry(b"n" * 63, CONTENT))),
            ("folders_nested_64_deep", package(nested(64, file_entry(b"leaf", b"x")))),
            ("empty_folder", package(folder_entry(b"empty"))),
            ("empty_file", package(file_entry(b"zero", b""))),
        ]
        for name, data in cases:
            with self.subTest(name):
                package_file = self.write(f"{name}.dat", data)
                zvtest.run_driver("setup-extract", package_file, self.path("dest-" + name))
        self.assertEqual(os.path.getsize(self.path("dest-name_length_63", "n" * 63)), len(CONTENT))
        self.assertTrue(os.path.isfile(self.path("dest-folders_nested_64_deep", *[f"f{i}" for i in reversed(range(64))], "leaf")))
        self.assertEqual(os.listdir(self.path("dest-empty_folder", "empty")), [])
        self.assertEqual(os.path.getsize(self.path("dest-empty_file", "zero")), 0)


class PlantedLinks(SetupCase):
    """A symbolic link at a target is replaced by what the package holds, never written through."""

    def test_links_at_a_file_and_at_a_folder_are_replaced(self):
        self.write("outside/victim.txt", b"must stay")
        os.makedirs(self.path("dest"))
        os.symlink(self.path("outside", "victim.txt"), self.path("dest", "a.txt"))
        os.symlink(self.path("outside"), self.path("dest", "sub"))
        package_file = self.write("p.dat", package(file_entry(b"a.txt", b"new a"),
                                                   folder_entry(b"sub", file_entry(b"victim.txt", b"overwritten?"))))
        log = zvtest.run_driver("setup-extract", package_file, self.path("dest")).stdout.decode().splitlines()
        with open(self.path("outside", "victim.txt"), "rb") as f:
            self.assertEqual(f.read(), b"must stay")
        self.assertEqual(sorted(os.listdir(self.path("outside"))), ["victim.txt"])
        self.assertFalse(os.path.islink(self.path("dest", "a.txt")))
        self.assertFalse(os.path.islink(self.path("dest", "sub")))
        with open(self.path("dest", "sub", "victim.txt"), "rb") as f:
            self.assertEqual(f.read(), b"overwritten?")
        self.assertEqual(log, ["E" + self.path("dest"), "F" + self.path("dest", "a.txt"), "D" + self.path("dest", "sub"),
                               "F" + self.path("dest", "sub", "victim.txt")])


if __name__ == "__main__":
    zvtest.main()
