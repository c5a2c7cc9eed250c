"""Entry files through zvdriver: scanning with every kind of line end, and the compressed body
format checked against Python's own zlib, CRC-32 and a decoder written from the format's rules."""
import binascii
import os
import sys
import tempfile
import unittest
import zlib

import zvtest

ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
SAMPLE = os.path.join(zvtest.DATA_DIR, "entries", "scanner.zfm")

# index, name, title, start line, start column, compressed, rating
EXPECTED = [
    ["0", "Mandel", "Mandelbrot Set", "4", "0", "0", "0"],
    ["1", "comment", "comment", "19", "0", "0", "3"],
    ["2", "Shape", "Shape", "23", "0", "0", "3"],
    ["3", "Small", "Small", "30", "7", "0", "3"],
    ["4", "Julia", "Julia Set", "33", "0", "0", "2"],
]


def encode_block(block):
    """The text lines of a block: low bits of the first byte first, 54 bytes a line."""
    lines = []
    for start in range(0, len(block), 54):
        chunk = block[start:start + 54]
        text = bytearray(b"::" if start == 0 else b"  ")
        for i in range(0, len(chunk), 3):
            group = chunk[i:i + 3]
            value = int.from_bytes(group, "little")
            chars = [ALPHABET[(value >> (6 * k)) & 63] for k in range(len(group) + 1)]
            text += bytes(chars) + b"=" * (3 - len(group))
        lines.append(bytes(text) + b"\r\n")
    return b"".join(lines)


def decode_block(text):
    """The block of "::" lines, read back by the same rules."""
    text = text.lstrip(b" \t\r\n")
    assert text.startswith(b"::"), text[:20]
    values = [c for c in text[2:] if c in ALPHABET or c == ord("=")]
    out = bytearray()
    for i in range(0, len(values) - len(values) % 4, 4):
        group = values[i:i + 4]
        padding = group.count(ord("="))
        q = [0 if c == ord("=") else ALPHABET.index(c) for c in group]
        value = q[0] | q[1] << 6 | q[2] << 12 | q[3] << 18
        out += value.to_bytes(3, "little")[:3 - padding]
        if padding:
            break
    return bytes(out)


def comment_prefix_end(body):
    end, i = 0, 0
    while True:
        while i < len(body) and body[i:i + 1] in (b" ", b"\t", b"\r", b"\n"):
            i += 1
        if i >= len(body) or body[i:i + 1] != b";":
            return end
        while i < len(body) and body[i:i + 1] not in (b"\r", b"\n"):
            i += 1
        if body[i:i + 2] == b"\r\n":
            i += 2
        elif i < len(body):
            i += 1
        end = i


def entries_of(path):
    out = zvtest.run_driver("entries", path).stdout.decode()
    return [line.split("\t") for line in out.splitlines()]


class EntryFiles(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        with open(SAMPLE, "rb") as f:
            self.sample = f.read()

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def body(self, path, name):
        return zvtest.run_driver("entry-body", path, name).stdout

    def test_entries_are_found_with_every_line_end(self):
        for label, line_end in (("crlf", b"\r\n"), ("lf", b"\n"), ("cr", b"\r")):
            path = self.write(label + ".zfm", self.sample.replace(b"\r\n", line_end))
            self.assertEqual(entries_of(path), EXPECTED, label)
            self.assertEqual(self.body(path, "small"), b" z = 1 ")
            self.assertEqual(self.body(path, "comment"), b"  Not a formula: remarks about the file." + line_end)

    def test_packed_entry_matches_an_independent_decoder(self):
        for name in ("Mandel", "Shape", "Small", "Julia"):
            plain = self.body(SAMPLE, name)
            packed = zvtest.run_driver("entry-pack", SAMPLE, name).stdout
            header, _, rest = packed.partition(b"\r\n")
            self.assertTrue(header.endswith(b" {"), header)
            self.assertTrue(rest.endswith(b"\r\n}\r\n"), rest[-20:])
            stored = rest[:-3]
            prefix = comment_prefix_end(plain)
            self.assertEqual(stored[:prefix], plain[:prefix], "comment lines stay readable")
            block = decode_block(stored[prefix:])
            self.assertEqual(int.from_bytes(block[:4], "little"), binascii.crc32(block[4:]))
            self.assertEqual(zlib.decompress(block[4:]), plain[prefix:], name)
            self.assertEqual(encode_block(block), stored[prefix:], "line layout and padding")
            for line in stored[prefix:].split(b"\r\n")[:-1]:
                self.assertLessEqual(len(line), 74)

    def test_packed_file_reads_back_and_a_flipped_byte_is_shown_as_stored(self):
        packed = b"".join(zvtest.run_driver("entry-pack", SAMPLE, n).stdout for n in ("Mandel", "Julia"))
        path = self.write("packed.zfm", packed)
        rows = entries_of(path)
        self.assertEqual([r[5] for r in rows], ["1", "1"])
        self.assertEqual([r[2] for r in rows], ["Mandelbrot Set", "Julia Set"])
        self.assertEqual(self.body(path, "Julia"), self.body(SAMPLE, "Julia"))
        at = packed.index(b"::", packed.index(b"Julia {")) + 20
        damaged = bytearray(packed)
        damaged[at] = ord("A") if damaged[at] != ord("A") else ord("B")
        path = self.write("damaged.zfm", bytes(damaged))
        self.assertEqual([r[5] for r in entries_of(path)], ["1", "0"])
        body = self.body(path, "Julia")
        self.assertTrue(body.startswith(b"::"), body[:40])
        self.assertEqual(body, bytes(damaged[packed.index(b"::", packed.index(b"Julia {")):-3]))

    def test_decompression_bomb_is_refused(self):
        data = zlib.compress(b"\0" * (100 << 20), 9)
        block = binascii.crc32(data).to_bytes(4, "little") + data
        stored = b"; a bomb\r\n" + encode_block(block)
        path = self.write("bomb.zfm", b"Bomb {\r\n" + stored + b"}\r\n")
        self.assertEqual(self.body(path, "Bomb"), stored)
        self.assertEqual(entries_of(path)[0][5], "0")

    def test_failures_are_reported(self):
        result = zvtest.run_driver("entry-body", SAMPLE, "Missing", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Could not open 'Missing' in", result.stderr)
        missing = os.path.join(self.folder.name, "none.zfm")
        result = zvtest.run_driver("entries", missing, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b'Cannot open file "' + missing.encode() + b'". No such file or directory', result.stderr)


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
