"""The foundation's version text and checksums against Python's own zlib."""
import os
import re
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import zvtest  # noqa: E402


class Version(unittest.TestCase):
    def test_prints_the_version_text_on_one_line(self):
        out = zvtest.run_driver("version").stdout.decode()
        self.assertRegex(out, r"^\d+\.\d\d( beta \d+)?( \(press preview\))?\n$")

    def test_refuses_arguments(self):
        result = zvtest.run_driver("version", "extra", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"usage", result.stderr)


class Checksums(unittest.TestCase):
    def check(self, data):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
        try:
            out = zvtest.run_driver("checksum", f.name).stdout.decode().split("\n")
        finally:
            os.unlink(f.name)
        self.assertEqual(out[0], "crc32 %08X" % zlib.crc32(data))
        self.assertEqual(out[1], "adler32 %08X" % zlib.adler32(data))

    def test_empty_file(self):
        self.check(b"")

    def test_bytes_of_every_value_across_buffer_ends(self):
        self.check(bytes(range(256)) * 1000 + b"\xff" * 70001)

    def test_missing_file_fails_cleanly(self):
        result = zvtest.run_driver("checksum", "/nonexistent/file", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"/nonexistent/file", result.stderr)


if __name__ == "__main__":
    zvtest.main()
