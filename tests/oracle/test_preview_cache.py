"""The browser's preview cache file through zvdriver preview-cache, against a model in Python of its
layout: header, index blocks of 1024 entries and slot areas, with the offsets computed from the format's
formulas; eviction of the least recently used slot, recency kept across a reload, settings changes, two
instances, and corrupt files emptied without a crash."""
import os
import resource
import signal
import struct
import subprocess
import tempfile
import unittest
import zlib

import zvtest

MAGIC = b"ZVPRVCACHE/2"


def slot_size(w, h):
    return w * h * 3 + 8


def index_offset(s, w, h):
    return 24 + (s // 1024) * (1024 * slot_size(w, h) + 8192) + (s % 1024) * 8


def image_offset(s, w, h):
    return 24 + s * slot_size(w, h) + (s // 1024 + 1) * 8192


def pixels(w, h, seed):
    return bytes((seed + 7 * y + i) & 255 for y in range(h) for i in range(w * 3))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


class CacheFile:
    """Reads a cache file by the format alone."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        magic, self.count, self.width, self.height = struct.unpack_from("<12sIII", self.data, 0)
        assert magic == MAGIC, magic

    def entry(self, s):
        return struct.unpack_from("<II", self.data, index_offset(s, self.width, self.height))

    def image(self, s):
        at = image_offset(s, self.width, self.height)
        w, h = struct.unpack_from("<II", self.data, at)
        return w, h, self.data[at + 8:at + 8 + w * h * 3]

    def slots_by_key(self):
        return {self.entry(s)[0]: s for s in range(self.count)}

    def recency(self):
        """Keys from the least to the most recently used."""
        return [self.entry(s)[0] for s in sorted(range(self.count), key=lambda s: self.entry(s)[1])]


class PreviewCacheCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.temp.name, "Browser Preview Cache.dat")

    def tearDown(self):
        self.temp.cleanup()

    def run_script(self, lines, w=4, h=3, capacity=8):
        script = "".join(line + "\n" for line in lines).encode()
        out = zvtest.run_driver("preview-cache", self.path, w, h, capacity, input_bytes=script)
        return out.stdout.decode().splitlines()


class LayoutTest(PreviewCacheCase):
    def test_slots_lie_where_the_formulas_put_them_across_groups(self):
        # 2 x 1 pixels keep 1100 slots small; slots 1024 and up are in the second group.
        keys = [f"entry {i}" for i in range(1100)]
        script = [f"store {1 + i % 2} 1 {i} {k}" for i, k in enumerate(keys)]
        out = self.run_script(script, w=2, h=1, capacity=2000)
        self.assertEqual(out, ["stored"] * 1100)
        cache = CacheFile(self.path)
        self.assertEqual((cache.count, cache.width, cache.height), (1100, 2, 1))
        for s in (0, 1, 1023, 1024, 1025, 1099):
            key, stamp = cache.entry(s)
            self.assertEqual(key, crc(keys[s].encode()), f"key of slot {s}")
            self.assertEqual(stamp, s, f"stamp of slot {s}")
            w, h, data = cache.image(s)
            self.assertEqual((w, h, data), (1 + s % 2, 1, pixels(1 + s % 2, 1, s)), f"image of slot {s}")
        # The second group's index block follows the first group's 1024 slot areas.
        self.assertEqual(index_offset(1024, 2, 1), 24 + 8192 + 1024 * 14)

    def test_lookup_returns_the_stored_pixels(self):
        out = self.run_script(["store 4 3 9 Mandel {", "store 2 2 1 other", "lookup Mandel {", "lookup other",
                               "lookup none"])
        self.assertEqual(out[2], f"hit 4 3 {crc(pixels(4, 3, 9)):08x}")
        self.assertEqual(out[3], f"hit 2 2 {crc(pixels(2, 2, 1)):08x}")
        self.assertEqual(out[4], "miss")

    def test_an_image_larger_than_the_settings_or_a_capacity_of_zero_stores_nothing(self):
        self.assertEqual(self.run_script(["store 5 3 0 wide", "store 4 4 0 tall", "dump"]), ["skipped", "skipped", "on 0"])
        self.run_script(["store 4 3 0 kept"])
        # Capacity 0 stores nothing new, yet what the file holds is still found.
        out = self.run_script(["store 4 3 0 new", "lookup kept", "lookup new"], capacity=0)
        self.assertEqual(out[0], "skipped")
        self.assertTrue(out[1].startswith("hit"))
        self.assertEqual(out[2], "miss")

    def test_an_empty_or_missing_file_gets_a_header_of_no_slots(self):
        for prepare in (lambda: None, lambda: open(self.path, "wb").close()):
            with self.subTest(existing=os.path.exists(self.path)):
                prepare()
                self.assertEqual(self.run_script(["dump"], w=120, h=90), ["on 0"])
                with open(self.path, "rb") as f:
                    self.assertEqual(f.read(), MAGIC + struct.pack("<III", 0, 120, 90))
                os.remove(self.path)


class RecencyTest(PreviewCacheCase):
    def test_a_full_cache_gives_up_its_least_recently_used_slot(self):
        keys = ["a", "b", "c", "d"]
        script = [f"store 1 1 {i} {k}" for i, k in enumerate(keys)]
        script += ["lookup a", "lookup c", "store 1 1 50 e", "store 1 1 51 f"]
        self.run_script(script, capacity=4)
        cache = CacheFile(self.path)
        by_key = cache.slots_by_key()
        # b and d were the least recently used; e takes b's slot, f takes d's.
        self.assertNotIn(crc(b"b"), by_key)
        self.assertNotIn(crc(b"d"), by_key)
        self.assertEqual(by_key[crc(b"e")], 1)
        self.assertEqual(by_key[crc(b"f")], 3)
        self.assertEqual(cache.image(1)[2], pixels(1, 1, 50))
        self.assertEqual(cache.recency(), [crc(k.encode()) for k in ["a", "c", "e", "f"]])

    def test_storing_a_known_key_again_reuses_its_slot(self):
        self.run_script(["store 1 1 0 a", "store 1 1 1 b", "store 2 2 7 a", "dump"])
        cache = CacheFile(self.path)
        self.assertEqual(cache.count, 2)
        self.assertEqual(cache.image(0), (2, 2, pixels(2, 2, 7)))
        self.assertEqual(cache.recency(), [crc(b"b"), crc(b"a")])

    def test_a_reload_keeps_every_slot_and_the_recency_order(self):
        self.run_script(["store 1 1 0 a", "store 1 1 1 b", "store 1 1 2 c", "lookup a", "lookup b"], capacity=3)
        order = [crc(k) for k in (b"c", b"a", b"b")]
        self.assertEqual(CacheFile(self.path).recency(), order)
        # After the reload the stamps are renumbered 0..N-1 in the same order, and eviction follows it.
        out = self.run_script(["dump", "store 1 1 3 d", "dump"], capacity=3)
        self.assertEqual(out[0], "on 3")
        self.assertEqual(out[1:4], [f"slot {s} key {k:08x} stamp {t}" for t, (k, s) in
                                    enumerate(zip(order, (2, 0, 1)))])
        self.assertEqual([line.split()[3] for line in out[6:9]], [f"{crc(k):08x}" for k in (b"a", b"b", b"d")])
        self.assertEqual(CacheFile(self.path).slots_by_key()[crc(b"d")], 2)

    def test_the_same_crc_counts_as_the_same_preview(self):
        # Two texts with one CRC-32: the second finds the first's image.
        a, b = b"plumless", b"buckeroo"
        self.assertEqual(crc(a), crc(b))
        out = self.run_script(["store 1 1 4 plumless", "lookup buckeroo"])
        self.assertEqual(out[1], f"hit 1 1 {crc(pixels(1, 1, 4)):08x}")


class SettingsTest(PreviewCacheCase):
    CASES = [
        # (name, settings after two stores, slots kept)
        ("same", "settings 4 3 8", 2),
        ("larger capacity", "settings 4 3 100", 2),
        ("capacity of the count", "settings 4 3 2", 2),
        ("capacity below the count", "settings 4 3 1", 0),
        ("other width", "settings 5 3 8", 0),
        ("other height", "settings 4 2 8", 0),
    ]

    def test_settings_changes(self):
        for name, settings, kept in self.CASES:
            with self.subTest(name):
                if os.path.exists(self.path):
                    os.remove(self.path)
                out = self.run_script(["store 1 1 0 a", "store 1 1 1 b", settings, "dump", "lookup a"])
                self.assertEqual(out[2], f"on {kept}")
                self.assertEqual(out[-1].startswith("hit"), kept > 0)
                cache = CacheFile(self.path)
                self.assertEqual(cache.count, kept)
                w, h = map(int, settings.split()[1:3])
                self.assertEqual((cache.width, cache.height), (w, h))

    def test_a_size_that_differs_from_the_file_empties_it_at_load(self):
        self.run_script(["store 1 1 0 a"])
        self.assertEqual(self.run_script(["dump"], w=8, h=3), ["on 0"])
        self.assertEqual(CacheFile(self.path).width, 8)

    def test_more_slots_than_the_capacity_empty_the_file_at_load(self):
        # A file can claim far more slots than the settings allow; its count never sizes the index.
        self.run_script(["store 1 1 0 a", "store 1 1 1 b", "store 1 1 2 c"], capacity=8)
        self.assertEqual(self.run_script(["dump"], capacity=3)[0], "on 3")
        self.assertEqual(self.run_script(["dump"], capacity=2), ["on 0"])
        self.assertEqual(CacheFile(self.path).count, 0)

    def test_clear_truncates_to_a_bare_header(self):
        self.run_script(["store 4 3 0 a", "store 4 3 0 b", "clear"])
        self.assertEqual(os.path.getsize(self.path), 24)
        self.assertEqual(CacheFile(self.path).count, 0)


class FullDiskTest(PreviewCacheCase):
    """A file-size limit stands for a full disk: the write of a new slot fails part-way."""

    def run_limited(self, lines, limit, w=4, h=3, capacity=8):
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

        script = "".join(line + "\n" for line in lines).encode()
        result = subprocess.run([zvtest.DRIVER, "preview-cache", self.path, str(w), str(h), str(capacity)],
                                input=script, capture_output=True, preexec_fn=limit_file_size, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().splitlines()

    def test_a_slot_that_finds_no_room_is_given_back_and_the_cache_goes_on(self):
        used = image_offset(2, 4, 3) + slot_size(4, 3)  # three whole slots
        out = self.run_limited([f"store 4 3 {i} k{i}" for i in range(4)] + ["dump", "store 4 3 9 k9", "lookup k9",
                                                                            "lookup k0", "dump"], used + 20)
        self.assertEqual(out[:4], ["stored"] * 3 + ["skipped"])
        self.assertEqual(out[4], "on 3")
        # At the size it has, the cache reuses its least recently used slot.
        self.assertEqual(out[8:10], ["stored", f"hit 4 3 {crc(pixels(4, 3, 9)):08x}"])
        self.assertEqual(out[10:12], ["miss", "on 3"])
        self.assertEqual(os.path.getsize(self.path), used, "the part of the fourth slot is given back")
        self.assertEqual(CacheFile(self.path).count, 3)

        # A file that a full disk left longer (as earlier versions did) shrinks at the next start, which
        # works at full capacity again.
        with open(self.path, "ab") as f:
            f.write(b"\xAA" * 30)
        out = self.run_script(["dump"])
        self.assertEqual(out[0], "on 3")
        self.assertEqual(os.path.getsize(self.path), used)
        self.assertEqual(self.run_script(["store 4 3 5 k5", "dump"])[:2], ["stored", "on 4"])


class InstancesTest(PreviewCacheCase):
    def test_a_second_instance_runs_without_a_cache_and_leaves_the_file_intact(self):
        first = subprocess.Popen([zvtest.DRIVER, "preview-cache", self.path, "4", "3", "8"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE)
        try:
            first.stdin.write(b"store 4 3 1 held\ndump\n")
            first.stdin.flush()
            self.assertEqual(first.stdout.readline(), b"stored\n")
            self.assertEqual(first.stdout.readline(), b"on 1\n")
            first.stdout.readline()  # the slot line
            before = read_bytes(self.path)
            # Even with other settings the second instance must not touch the file.
            out = self.run_script(["dump", "store 4 3 0 other", "lookup held", "clear"], w=9, h=9)
            self.assertEqual(out, ["off 0", "skipped", "miss"])
            self.assertEqual(read_bytes(self.path), before)
            first.stdin.write(b"lookup held\n")
            first.stdin.flush()
            self.assertEqual(first.stdout.readline(), f"hit 4 3 {crc(pixels(4, 3, 1)):08x}\n".encode())
        finally:
            first.stdin.close()
            first.wait(timeout=60)
            first.stdout.close()

    def test_a_cache_that_cannot_be_made_is_off(self):
        self.path = os.path.join(self.temp.name, "missing", "cache.dat")
        self.assertEqual(self.run_script(["store 1 1 0 a", "lookup a", "dump"]), ["skipped", "miss", "off 0"])
        os.mkdir(os.path.join(self.temp.name, "missing"))
        os.mkdir(self.path)  # a folder where the file should be
        self.assertEqual(self.run_script(["dump"]), ["off 0"])


class CorruptionTest(PreviewCacheCase):
    """Every corruption empties the cache: the next store and lookup work."""

    def corrupt(self, patch):
        if os.path.exists(self.path):
            os.remove(self.path)
        self.run_script(["store 4 3 0 a", "store 4 3 1 b"])
        data = bytearray(read_bytes(self.path))
        data = patch(data)
        with open(self.path, "wb") as f:
            f.write(data)

    def test_corruptions(self):
        cases = [
            ("magic", lambda d: b"X" + d[1:], "on 0"),
            ("count beyond the file", lambda d: d[:12] + struct.pack("<I", 0x7FFFFFFF) + d[16:], "on 0"),
            ("count of one more slot", lambda d: d[:12] + struct.pack("<I", 3) + d[16:], "on 0"),
            ("short index block", lambda d: d[:24 + 100], "on 0"),
            ("cut inside the header", lambda d: d[:20], "on 0"),
            ("width above the settings", lambda d: d[:image_offset(1, 4, 3)] + struct.pack("<I", 5)
             + d[image_offset(1, 4, 3) + 4:], "lookup"),
            ("height above the settings", lambda d: d[:image_offset(1, 4, 3) + 4] + struct.pack("<I", 0xFFFFFFFF)
             + d[image_offset(1, 4, 3) + 8:], "lookup"),
            ("width of zero", lambda d: d[:image_offset(1, 4, 3)] + struct.pack("<I", 0)
             + d[image_offset(1, 4, 3) + 4:], "lookup"),
        ]
        for name, patch, expected in cases:
            with self.subTest(name):
                self.corrupt(patch)
                out = [line for line in self.run_script(["dump", "lookup b", "dump", "store 4 3 2 c", "lookup c"])
                       if not line.startswith("slot")]
                if expected == "lookup":
                    # The header is sound; the bad slot empties the cache when it is read.
                    self.assertEqual(out[0], "on 2")
                    self.assertEqual(out[1], "miss")
                    self.assertEqual(out[2], "on 0")
                else:
                    self.assertEqual(out[0], expected)
                self.assertEqual(out[-1], f"hit 4 3 {crc(pixels(4, 3, 2)):08x}")


if __name__ == "__main__":
    unittest.main()
